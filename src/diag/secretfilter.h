#pragma once
// SecretFilter: keeps passwords out of the trace. Every line a trace log writes goes through
// apply(): the values registered with addSecret() are masked wherever they appear, and so is the
// value of any "NAME = value" pair whose name is a password name. The trace's value renderings
// (parameters, arrays, records) ask isSecretName() and secretElements() before they show a value.
// A plain value owned by its trace log; one thread at a time, like the log.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

#include "platform/variant/variant.h"

namespace quenda {

class SecretFilter {
public:
    // What a masked value reads as.
    static QString mask();

    // A name that stands for a password: it contains "PASS", "PWD" or "CONTRASE" in any case
    // (gStPassUsua, FStPassUsua, PST_PASS_USUA, Password, Contraseña).
    static bool isSecretName(QStringView name);

    // For each element of an array, whether it carries a secret: the values of a parameter
    // array ("<%PARAMETROS%>", names, values) whose names are password names, and the password
    // element of the login data (nine elements: alias, user, password, user type, company,
    // program, address, protocol, "N"). Empty for anything that is not an array.
    static std::vector<bool> secretElements(const Variant& array);

    // Index of the password in the login data.
    static constexpr int kLoginPasswordIndex = 2;
    static constexpr int kLoginDataLength = 9;

    SecretFilter();

    // Registers a value to be masked in every later line (an empty value is ignored).
    void addSecret(const QString& value);
    bool hasSecrets() const { return !secrets_.isEmpty(); }

    // The line with every registered value and every password-named value masked.
    QString apply(const QString& line) const;

private:
    QStringList secrets_;  // longest first, so a secret that contains another is masked whole
    // "NAME = value" with a password name; one per filter, so that no two threads share it.
    QRegularExpression secretPair_;
};

}  // namespace quenda
