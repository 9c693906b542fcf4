/*
 * Carries the TLS options of a command line into the process environment. The order is to add the
 * options, let the parser run, read the choice, ask for a conflict, then apply it, since applying
 * does not check for one itself.
 */
#include "host/connection/tlscommandline.h"

#include "host/connection/sdcomconnection.h"

namespace quenda {

void TlsChoice::addOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("tls"), QStringLiteral("Conexión cifrada (TLS) con las raíces del sistema.")},
        {QStringLiteral("tls-roots"), QStringLiteral("Certificados raíz de confianza (PEM) para la conexión TLS."),
         QStringLiteral("file")},
        {QStringLiteral("tls-name"), QStringLiteral("Nombre que lleva el certificado del servidor, si no es el del host."),
         QStringLiteral("name")},
        {QStringLiteral("insecure"),
         QStringLiteral("Permite una conexión sin cifrar con un servidor que no está en este equipo.")},
    });
}

TlsChoice TlsChoice::read(const QCommandLineParser& parser) {
    TlsChoice choice;
    choice.rootsFile = parser.value(QStringLiteral("tls-roots"));
    choice.name = parser.value(QStringLiteral("tls-name"));
    // A file or a name implies TLS, but only when it is not empty; an empty value counts as not
    // given.
    choice.tls = parser.isSet(QStringLiteral("tls")) || !choice.rootsFile.isEmpty() || !choice.name.isEmpty();
    choice.insecure = parser.isSet(QStringLiteral("insecure"));
    return choice;
}

QString TlsChoice::conflict() const {
    return tls && insecure ? QStringLiteral("--insecure no se combina con --tls, --tls-roots ni --tls-name.") : QString();
}

void TlsChoice::applyToEnvironment() const {
    if (!tls && !insecure) return;
    // Starting from the environment keeps a roots file or name that no option replaces. The two
    // flags are overwritten instead: with --tls alone, allowPlaintextRemote becomes false whatever
    // was read.
    TlsSettings settings = TlsSettings::fromEnvironment();
    settings.enabled = tls;
    settings.allowPlaintextRemote = insecure;
    if (!rootsFile.isEmpty()) settings.rootCertificatesFile = rootsFile;
    if (!name.isEmpty()) settings.targetNameOverride = name;
    TlsSettings::toEnvironment(settings);
}

}  // namespace quenda
