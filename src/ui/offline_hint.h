#pragma once

#include <string>

class QLabel;
class QWidget;

// The status panel's hint while no meter is online: why the last attempt to find or open it
// failed, and where to look further. It lies beside the narrow live panel.

// The label, hidden, inside the frame around the live panel.
QLabel* MakeOfflineHint(QWidget* frame);

// reason: the driver's words for the last failed search or open, empty when it has none.
std::string OfflineHintText(const std::string& reason, bool notResponding);
