#pragma once

#include <QString>

class QLabel;
class QWidget;

// A line of small text above the title of the status panel, for a link to an MQTT broker: where
// the window publishes, or where the meter it shows is watched. Plain text, wrapped to two lines;
// when both are there each gets one (their tooltips hold the whole texts).
QLabel* BrokerLabel(QWidget* window, const char* name, const QString& accessibleName);
