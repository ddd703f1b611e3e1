#pragma once

#include <QColor>
#include <QPen>
#include <QWidget>
#include <array>
#include <optional>

#include "chart/chart_geometry.h"
#include "chart/chart_painter.h"
#include "core/locale_separators.h"
#include "records/field_display.h"

class QAction;
class QMenu;
class QPainter;
class tdatarec;

// What the chart needs of the main window: the record list's selection and the live record.
class ChartHost {
 public:
  virtual ~ChartHost() = default;
  virtual int SelectedIndex() const = 0;         // -1 when nothing is selected
  virtual tdatarec* SelectedRecord() const = 0;  // null when nothing is selected
  virtual tdatarec* LiveRecord() const = 0;      // null when there is no live record
};

// The chart of the selected record (the paint box "PaintBox2" inside the white chart panel).
// It paints and routes mouse events; the arithmetic lives in the pure chart functions.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  // The size at the window's default size; the chart takes whatever more the window gives it.
  static constexpr int ChartWidth = 638;
  static constexpr int ChartHeight = 199;

  ChartView(ChartHost& host, QWidget* parent = nullptr);
  ~ChartView() override;

  // After a live sample was appended: scroll, repaint whole, or repaint the new strip only.
  void FollowLive();
  // Repaints the whole chart (after the selection, the view or the Y scale changed).
  void RepaintWhole();
  // Drops an open zoom selection (the record list's selection changed).
  void CancelSelection();

  // Paging buttons "|<", "<<", "<", ">", ">>", ">|" and the "|<-->|" toggle (down = whole record).
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn6Click();
  void BitBtn7Click();
  void SpeedButton1Click(bool down);

  // Keyboard zoom of a stored record in the fitted scale: the middle half, or twice the span.
  void ZoomInClick();
  void ZoomOutClick();

  QMenu* PopupMenu1() const;
  // A choice in the Y-scale menu; tag is the scale mode 0 .. 6.
  void auto1Click(int tag);

  // Mouse handlers in chart pixels: zoom by dragging with the left button in the fitted scale,
  // the Y-scale menu on a right-button release over the value labels and PlotMenuRequested on
  // one over the plot area.
  void PaintBox2MouseDown(Qt::MouseButton button, int x, int y);
  void PaintBox2MouseMove(int x, int y);
  void PaintBox2MouseUp(Qt::MouseButton button, int x, int y);

  // Separators for the value and time labels (the user's locale in the program).
  void SetLocaleSeparators(const LocaleSeparators& locale);
  const LocaleSeparators& Locale() const { return locale_; }
  // The unit, zeroed reading and limits the chart draws and labels with (the window's display).
  void SetFieldDisplay(const FieldDisplay& display);
  // |B| as a fourth trace of a three-axis record, and clock time on the time axis.
  void SetMagnitudeTrace(bool shown);
  void SetClockTime(bool shown);
  // All three, as chart images take them.
  const ChartOptions& Options() const { return options_; }
  // The plot layout, measured from the chart's font and size on first use after a resize.
  const ChartGeometry& Geometry();
  int SelStartX() const { return selStartX_; }
  int SelEndX() const { return selEndX_; }

  // Trace colours of channels X, Y, Z and |B|: green, red, blue, purple.
  static QColor TraceColour(int channel) { return ChartPainter::TraceColour(channel); }
  // The 1-pixel pen the traces are drawn with.
  static QPen TracePen(int channel) { return ChartPainter::TracePen(channel); }

 signals:
  // A right-button release over the plot area with a record selected and no zoom drag open, or
  // the Menu key or Shift+F10 with a record selected.
  void PlotMenuRequested(const QPoint& globalPos);
  // The whole-record toggle's key; the window flips the toggle as a click would.
  void WholeRecordKeyPressed();
  // The Y-scale menu set the selected record's scale mode.
  void ScaleModeChosen(int mode);
  // SetMagnitudeTrace or SetClockTime changed the choice.
  void MagnitudeTraceChanged(bool shown);
  void ClockTimeChanged(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Paging, zoom, the toggle, the menus and the value tip from the keyboard.
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The value under the mouse, while it rests over the plot area with no button pressed.
  void ShowValueTip(const QPoint& at);
  // The value tip of the next sample in view to the left or right, placed at its column.
  void StepValueTip(int step);
  void ShowTipOf(const tdatarec& rec, int i, const QPoint& at);
  void OpenMenuByKeyboard();
  void EnsureLayout();
  // Runs a paging step on the selected record and repaints when it acted.
  void Page(bool (*step)(tdatarec&, int));
  void PaintSelection(QPainter& p, const QColor& colour);
  // Repaints one selection column; XOR drawing in the paint handler makes it appear or vanish.
  void UpdateSelectionColumn(int x);
  QRect PlotRect() const;

  ChartHost& host_;
  QMenu* menu_;
  std::array<QAction*, 7> scaleItems_{};
  LocaleSeparators locale_;
  ChartOptions options_;
  ChartGeometry geometry_;
  // Made at first use, from the font and size the chart has by then.
  std::optional<ChartPainter> painter_;
  int selStartX_ = -1;
  int selEndX_ = -1;
  // The sample whose value tip the keyboard shows, or -1.
  int tipSample_ = -1;
  // A focus frame is drawn only when the focus came from the keyboard, so that a click on the
  // chart leaves its look alone.
  bool keyboardFocus_ = false;
};
