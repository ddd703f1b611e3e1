#pragma once

#include <QDialog>
#include <memory>

#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"

class QComboBox;
class QLabel;
class QLineEdit;

// "Publishing…": the broker URL (empty: off), the QoS of the readings and the names of the TLS
// and password files. OK checks them by making the publisher they ask for; when that fails the
// reason shows and the dialog stays open. The password is never asked for here.
class PublishingDialog final : public QDialog {
 public:
  PublishingDialog(const PublishChoice& choice, QWidget* parent);

  const PublishChoice& Choice() const { return choice_; }
  // The publisher the accepted choice asks for, not yet connected; none when it is off.
  std::unique_ptr<Publisher> TakePublisher() { return std::move(publisher_); }

 private:
  void Check();

  PublishChoice choice_;
  std::unique_ptr<Publisher> publisher_;
  QLineEdit* url_;
  QComboBox* qos_;
  QLineEdit* ca_;
  QLineEdit* cert_;
  QLineEdit* key_;
  QLineEdit* passwordFile_;
  QLabel* error_;
};
