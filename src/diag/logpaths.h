#pragma once
// Where the diagnostics put their files, and the one path edit they share. Pure functions; safe
// on any thread.

#include <QString>

namespace quenda {

// The sub-folders of the base folder: trace logs and error listings.
inline constexpr char16_t kSubRutaTrazas[] = u"/Wrk/";
inline constexpr char16_t kSubRutaTemporales[] = u"/Tmp/";

// The path with the extension of its file name (from the last "." on) replaced by pStExtension
// (given with its dot); a name without an extension gets it appended.
QString CambiarExtension(const QString& pStRuta, const QString& pStExtension);

}  // namespace quenda
