#pragma once
// Refuses, while it is typed, text that the database's CP1252 columns cannot hold.
#include <QValidator>

class QLineEdit;

namespace tav {

class TCp1252Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The edit takes at most maxLength characters, each one CP1252 can hold.
void LimitToDatabaseText(QLineEdit* edit, int maxLength);

} // namespace tav
