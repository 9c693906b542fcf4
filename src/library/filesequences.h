#pragma once
// Numbered names for output files, so that a process neither overwrites a file another program
// is using nor, unless told to, one that exists; and the in-use test they rest on.
// Pure functions of the file system; any thread.

#include <QString>

namespace quenda {

// True when the file exists and some other handle holds it: it cannot be opened for reading and
// writing, another handle (of this process or another one whose descriptors can be read) has it
// open, or another holder keeps a lock on it.
bool ArchivoenUso(const QString& pStFileName);

// Folder + base + "_" + a number of at least three digits + extension, from 1 upwards: the first
// name that does not exist, or with pBoUseExist the first existing one that is not in use.
// The base is the file name without its last extension (a name without one keeps it whole).
QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist);

// pStFileName + a random number from 0 to 99 written with at least three digits + "." +
// pStFileExt, drawn again while that file exists and is in use. Throws Exception when no free
// name is found after many draws.
void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                             QString& pStArchivoError);

}  // namespace quenda
