#pragma once
// Where the library's files live: the user's local data folder and documents folder, with the base
// sub-path "Selvanor/Quenda/" below them ("Wrk/" for trace logs, "Tmp/" for error listings and bare
// file names). Stateless; safe on any thread (folder creation races are harmless: mkpath tolerates
// a folder that appears meanwhile).

#include <QString>

namespace quenda {

// The user's folders the library writes under; the values are the ids the suite has always used.
enum class SpecialFolder {
    LocalData = 28,  // QStandardPaths::GenericDataLocation (trace, error and temporary files)
    Documents = 5,   // QStandardPaths::DocumentsLocation (exported report files)
};

// The base sub-path below either special folder.
inline constexpr char16_t kSubRutaBase[] = u"Selvanor/Quenda/";

// The path's folder part trimmed, with doubled separators collapsed (a leading "//" of a network
// path survives) and a trailing separator ensured, followed by the path's file-name part.
// A bare file name comes back with one separator in front.
QString NormalizarRuta(const QString& pStRuta);

// The special folder's path, without a trailing separator; empty when the system has none.
// pBoCrear creates it when missing.
QString CarpetaEspecial(SpecialFolder pCarpeta, bool pBoCrear = false);

// The special folder + pStSubRuta, normalised. pBoCrear creates the folder part of the result with
// its missing parents; a failure to create it is ignored.
QString RutaCarpetaEspecial(SpecialFolder pCarpeta, const QString& pStSubRuta, bool pBoCrear);

// RutaCarpetaEspecial(local data folder, "Selvanor/Quenda/" + pStSubRuta, pBoCrear).
// An empty sub-path gives the base folder itself, ending with a separator.
QString RutaDatosLocales(const QString& pStSubRuta, bool pBoCrear);

// RutaCarpetaEspecial(documents folder, "Selvanor/Quenda/" + pStSubRuta, pBoCrear).
QString RutaDocumentos(const QString& pStSubRuta, bool pBoCrear);

// The folder part of a path (up to and including its last separator); empty for a bare name.
QString folderPartOfPath(const QString& path);

}  // namespace quenda
