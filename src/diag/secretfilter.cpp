/*
 * Masks secrets in two ways: by value, with the list that addSecret() fills, and by name, with the
 * password words that isSecretName() looks for. apply() does both on a finished line, while
 * secretElements() tells by position which array elements to hide.
 */
#include "diag/secretfilter.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenda {

namespace {

const QString kParametrosMarker = QStringLiteral("<%PARAMETROS%>");

bool isLoginData(const Variant& array) {
    if (array.arrayLength() != SecretFilter::kLoginDataLength)
        return false;
    const Variant& password = array.at(SecretFilter::kLoginPasswordIndex);
    // Other arrays may have nine elements too, so the types at these places and the one-character
    // last element must also fit.
    const Variant& company = array.at(4);
    const Variant& last = array.at(SecretFilter::kLoginDataLength - 1);
    return password.isString() && (company.isNumeric() || company.isString()) && last.isString() &&
           last.stringRef().size() == 1;
}

}  // namespace

// The value runs to the end of its line, so one with spaces is covered whole: "Password = ab cd"
// becomes "Password = ********".
SecretFilter::SecretFilter()
    : secretPair_(QStringLiteral("(\\w*(?:pass|pwd|contrase)\\w*)(\\s*=\\s*)(\\S.*)$"),
                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption |
                      QRegularExpression::UseUnicodePropertiesOption) {}

QString SecretFilter::mask() {
    return QStringLiteral("********");
}

bool SecretFilter::isSecretName(QStringView name) {
    for (const char16_t* part : {u"PASS", u"PWD", u"CONTRASE"}) {
        if (name.contains(QStringView(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::vector<bool> SecretFilter::secretElements(const Variant& array) {
    const int length = array.arrayLength();
    std::vector<bool> secret(std::size_t(std::max(length, 0)), false);
    if (length == 0)
        return secret;

    if (length >= 2 && array.at(0).isString() && array.at(0).stringRef() == kParametrosMarker &&
        array.at(1).isString()) {
        const QStringList names = array.at(1).stringRef().split(u';');
        // Name i belongs to element i + 2: with the names "alias;password", element 3 is marked.
        // Names without a value are ignored.
        for (int i = 0; i < names.size() && i + 2 < length; ++i) {
            if (isSecretName(names[i]))
                secret[std::size_t(i + 2)] = true;
        }
    }
    if (isLoginData(array))
        secret[kLoginPasswordIndex] = true;
    return secret;
}

void SecretFilter::addSecret(const QString& value) {
    if (value.isEmpty() || secrets_.contains(value))
        return;
    secrets_.append(value);
    // With "abc" ahead of "abcdef", the longer secret would come out as the mask followed by
    // "def".
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString SecretFilter::apply(const QString& line) const {
    QString result = line;
    for (const QString& secret : secrets_) result.replace(secret, mask());
    // A quick test that spares lines without a password word the regular expression.
    if (isSecretName(result))
        result.replace(secretPair_, QStringLiteral("\\1\\2") + mask());
    return result;
}

}  // namespace quenda
