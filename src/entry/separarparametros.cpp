#include "entry/separarparametros.h"

namespace quenda {

namespace {

// The class library's trim: blanks and control characters at both ends.
QString recortar(const QString& texto) {
    qsizetype inicio = 0;
    qsizetype fin = texto.size();
    while (inicio < fin && texto.at(inicio).unicode() <= u' ') ++inicio;
    while (fin > inicio && texto.at(fin - 1).unicode() <= u' ') --fin;
    return texto.mid(inicio, fin - inicio);
}

}  // namespace

QStringList SepararParametros(QString& texto) {
    QStringList lista;
    // The very first scan runs over the text as given, so a leading blank yields an empty
    // first entry; the host relies on entry positions, so that is kept.
    while (!recortar(texto).isEmpty()) {
        QString token;
        bool leida = false;
        for (qsizetype i = 0; i < texto.size(); ++i) {
            const QChar c = texto.at(i);
            if (c != u' ' && c != u'"')
                token += c;
            if (c == u' ' || recortar(token) == recortar(texto)) {
                lista << recortar(token);
                const qsizetype pos = texto.indexOf(token);
                if (pos >= 0)
                    texto.remove(pos, token.size());
                texto = recortar(texto);
                leida = true;
                break;
            }
            if (c == u'"') {
                texto.remove(0, 1);
                const qsizetype cierre = texto.indexOf(u'"');
                if (cierre < 0) {
                    lista << QString();
                    texto = recortar(texto);
                } else {
                    lista << recortar(texto.left(cierre));
                    texto = recortar(texto.mid(cierre + 1));
                }
                leida = true;
                break;
            }
        }
        if (!leida) {  // cannot happen for well-formed text; never loop forever on odd input
            lista << recortar(token);
            texto.clear();
        }
    }
    for (qsizetype i = lista.size() - 1; i >= 0; --i) {
        if (lista.at(i).toUpper().startsWith(QLatin1String("AND"))) {
            texto = lista.at(i);
            lista.removeAt(i);
        }
    }
    return lista;
}

}  // namespace quenda
