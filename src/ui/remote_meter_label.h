#pragma once

#include <string>

class QLabel;
class QWidget;
class RemoteMeterDriver;

// The window's line about a meter watched at a broker: where it is watched and how many of its
// messages were dropped so far (the latest reason in the tooltip). Polls the driver on the GUI
// thread; the driver must outlive the window.
QLabel* ShowRemoteMeter(QWidget* window, const RemoteMeterDriver& driver, const std::string& where);
