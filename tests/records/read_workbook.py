"""Reads a workbook with openpyxl and prints what the export tests check, one fact per line.

Usage: read_workbook.py FILE [CELL ...]

  sheets NAME ...                      the sheets in order, "(chart)" after a chart sheet,
                                       "(hidden)" after a hidden one
  size ROWS COLUMNS                    of the first sheet
  column LETTER TYPE FORMAT COUNT ...  the data rows' cell types and number formats per column
  width LETTER WIDTH                   a column with a width of its own
  cell REF TYPE VALUE FORMAT           each cell asked for; a time of day as milliseconds
  hidden NAME LETTER TYPE COUNT ...    a hidden sheet's data rows: cell types per column
  chart KIND STYLE X_TITLE Y_TITLE X_FORMAT
  title TEXT | x axis crosses WHERE    the chart's title; where its x axis crosses the y axis
  series NAME_REF X_REF Y_REF COLOUR MARKER
"""

import datetime
import sys
from collections import Counter

import openpyxl
from openpyxl.chartsheet import Chartsheet


def value_text(value):
    if isinstance(value, datetime.time):
        ms = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000 + value.microsecond / 1000
        return "%.3fms" % ms
    return repr(value)


def title_text(title):
    if title is None:
        return "-"
    return "".join(run.t for p in title.tx.rich.p for run in (p.r or []))


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    names = []
    for sheet in book._sheets:
        names.append(sheet.title + (" (chart)" if isinstance(sheet, Chartsheet) else "") +
                     (" (hidden)" if sheet.sheet_state == "hidden" else ""))
    print("sheets", " ".join(names))

    sheet = book.worksheets[0]
    print("size", sheet.max_row, sheet.max_column)
    columns = {}
    for row in sheet.iter_rows(min_row=2):
        for cell in row:
            if cell.value is not None:
                columns.setdefault(cell.column_letter, Counter())[
                    (cell.data_type, cell.number_format)] += 1
    for letter in sorted(columns):
        kinds = " ".join("%s %s %d" % (t, f, n) for (t, f), n in sorted(columns[letter].items()))
        print("column", letter, kinds)
    for letter, dimension in sorted(sheet.column_dimensions.items()):
        if dimension.customWidth:
            print("width", letter, dimension.width)
    for ref in sys.argv[2:]:
        cell = sheet[ref]
        print("cell", ref, cell.data_type, value_text(cell.value), cell.number_format)

    for hidden in book.worksheets[1:]:
        if hidden.sheet_state != "hidden":
            continue
        kinds = {}
        for row in hidden.iter_rows(min_row=2):
            for cell in row:
                kinds.setdefault(cell.column_letter, Counter())[
                    "empty" if cell.value is None else cell.data_type] += 1
        print("hidden", hidden.title, " ".join(
            letter + " " + " ".join("%s %d" % kv for kv in sorted(kinds[letter].items()))
            for letter in sorted(kinds)))

    for chartsheet in book.chartsheets:
        for chart in chartsheet._charts:
            x_format = chart.x_axis.numFmt.formatCode if chart.x_axis.numFmt else "-"
            print("chart", chart.tagname, chart.scatterStyle, title_text(chart.x_axis.title),
                  title_text(chart.y_axis.title), x_format)
            print("title", title_text(chart.title), "| x axis crosses", chart.x_axis.crosses)
            for series in chart.series:
                line = series.spPr.ln.solidFill
                print("series", series.tx.strRef.f, series.xVal.numRef.f, series.yVal.numRef.f,
                      line if isinstance(line, str) else line.srgbClr,
                      series.marker.symbol if series.marker else "-")


if __name__ == "__main__":
    main()
