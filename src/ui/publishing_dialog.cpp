/*
 * Edits a publishing choice in a form and, on OK, proves it by building the publisher it asks for.
 * Check reads the fields into a fresh choice and stores it together with the publisher only when
 * that succeeds or the URL is empty. A failure leaves the dialog open with its reason, so the
 * caller reads the results after acceptance.
 */
#include "ui/publishing_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit* Field(QWidget* parent, const char* name, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setObjectName(name);
  return edit;
}

// Spaces around a typed or pasted value are dropped, so a URL of blanks alone counts as empty and
// turns publishing off.
std::string Typed(const QLineEdit* edit) {
  return edit->text().trimmed().toStdString();
}

}  // namespace

PublishingDialog::PublishingDialog(const PublishChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
  setObjectName("PublishingDialog");
  setWindowTitle("Publishing");
  url_ = Field(this, "publishUrl", choice.url);
  url_->setPlaceholderText("mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...; empty: off");
  qos_ = new QComboBox(this);
  qos_->setObjectName("publishQos");
  qos_->addItems({"0: at most once", "1: at least once"});
  // The list position doubles as the QoS value that Check reads back, so the items must stay in
  // this order. Any value other than 1 shows as 0.
  qos_->setCurrentIndex(choice.qos == 1 ? 1 : 0);
  ca_ = Field(this, "publishCa", choice.caFile);
  ca_->setPlaceholderText("the system's CAs");
  cert_ = Field(this, "publishCert", choice.certFile);
  key_ = Field(this, "publishKey", choice.keyFile);
  passwordFile_ = Field(this, "publishPasswordFile", choice.passwordFile);

  auto* form = new QFormLayout;
  form->addRow("Broker &URL:", url_);
  form->addRow("&QoS of the readings:", qos_);
  form->addRow("&CA file (mqtts):", ca_);
  form->addRow("Client c&ertificate:", cert_);
  form->addRow("Client &key:", key_);
  form->addRow("&Password file:", passwordFile_);
  auto* note = new QLabel(
      QString("The password is not kept here: it stays in the password file (its first line) "
              "or in the environment variable %1, used when the URL names a user.")
          .arg(PasswordVariable),
      this);
  note->setWordWrap(true);
  error_ = new QLabel(this);
  error_->setObjectName("publishError");
  error_->setWordWrap(true);
  // Hidden until Check has a reason to show.
  error_->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PublishingDialog::Check);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(error_);
  layout->addWidget(buttons);
  resize(520, sizeHint().height());
}

void PublishingDialog::Check() {
  PublishChoice choice;
  choice.url = Typed(url_);
  choice.qos = qos_->currentIndex();
  choice.caFile = Typed(ca_);
  choice.certFile = Typed(cert_);
  choice.keyFile = Typed(key_);
  choice.passwordFile = Typed(passwordFile_);
  // With an empty URL nothing below fills this again, so TakePublisher then gives none.
  publisher_.reset();
  std::string error;
  if (!choice.url.empty()) {
    // The publisher checks the files and the user name as --publish would.
    if (const auto options = ChoiceOptions(choice, error)) {
      publisher_ = Publisher::Create(*options, error);
    }
    // Reached with no publisher both when the options cannot be made and when creating it fails;
    // either way error is what the user sees.
    if (!publisher_) {
      error_->setText(QString::fromStdString("Not taken: " + error));
      error_->show();
      return;
    }
  }
  // Set only once the check has passed, so cancelling after a failed try leaves Choice() as the
  // constructor got it.
  choice_ = choice;
  accept();
}
