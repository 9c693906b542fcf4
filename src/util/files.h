#pragma once
// Files the library writes for the user (trace logs, error listings) and opens for them.
// Stateless; any thread may call them, but two threads must not write the same file at once.

#include <QString>
#include <QStringList>

namespace quenda {

// Opens an existing file for the user; does nothing for a missing one. With pBoEditorTexto the
// file goes to the text editor ($VISUAL, else $EDITOR, else the program associated with text
// files), otherwise to the program associated with its type. A program that fails to start is not
// reported.
void AbrirArchivo(const QString& pStRutaArchivo, bool pBoEditorTexto);

// Writes pStTexto to a file, replacing it, or appending with one empty line between the old and
// the new text when pBoAgregar is set and the file exists. Lines end with CR LF. Where the file
// goes: with pBoRelativoABase the name is taken below the base folder (RutaDatosLocales); otherwise
// a bare name goes to its "Tmp/" folder, and a name with a folder is used as it is. Missing folders
// are created. pBoUTF8 reads the old text as UTF-8 and writes UTF-8 with a byte-order mark; without
// it both use the locale's encoding. pStRutaCompleta receives the normalised full path.
// Throws Exception when the file cannot be read or written.
void AgregarTextoArchivo(const QString& pStTexto, const QString& pStNombreArchivo, bool pBoAgregar,
                         QString& pStRutaCompleta, bool pBoRelativoABase, bool pBoUTF8);

// Writes the lines to path, replacing the file, each followed by CR LF: as UTF-8 with a
// byte-order mark when utf8 is set, else in the locale's encoding. Throws Exception on failure.
void writeTextLines(const QString& path, const QStringList& lines, bool utf8);

}  // namespace quenda
