#pragma once
// The TLS options that every client program takes (--tls, --tls-roots, --tls-name, --insecure)
// and how they reach every connection of the process: through the environment that
// TlsSettings::fromEnvironment reads. Main thread, before any connection opens.

#include <QCommandLineParser>
#include <QString>

namespace quenda {

struct TlsChoice {
    bool tls = false;  // on with --tls, --tls-roots or --tls-name
    QString rootsFile;
    QString name;
    bool insecure = false;  // plaintext to a server that is not on this machine

    // The options on a parser, and what they say once it has parsed.
    static void addOptions(QCommandLineParser& parser);
    static TlsChoice read(const QCommandLineParser& parser);
    // The message for a contradictory choice (--insecure with a TLS option); empty when sound.
    QString conflict() const;
    // Sets the choice over what the environment already says; nothing when no option was given.
    void applyToEnvironment() const;
};

}  // namespace quenda
