/*
 * Builds the hidden hint label and composes its text: one sentence on the failure, then a line on
 * listing the ports.
 */
#include "offline_hint.h"

#include <QLabel>
#include <cctype>

QLabel* MakeOfflineHint(QWidget* frame) {
  auto* hint = new QLabel(frame);
  hint->setObjectName("hint");
  // The room left of the narrow live panel.
  hint->setGeometry(8, 6, 220, 77);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  hint->setTextFormat(Qt::PlainText);
  QFont font = hint->font();
  font.setPixelSize(11);
  hint->setFont(font);
  hint->hide();
  return hint;
}

std::string OfflineHintText(const std::string& reason, bool notResponding) {
  // An open port without answers takes precedence over reason. A reason "port busy" comes out as
  // "Port busy."
  std::string text = notResponding    ? "The port is open, but no meter answers on it."
                     : reason.empty() ? "No meter found."
                                      : reason;
  if (!text.ends_with('.')) text += '.';
  // The cast matters because toupper is undefined for negative char values, such as UTF-8 bytes
  // where char is signed.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text +
         "\n\"induvantix --list-ports\" shows the serial ports and whether you may open them.";
}
