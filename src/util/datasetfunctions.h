#pragma once
// Small data-set functions shared by the work partitioning and the error log: a range of records
// as data-packet text, the values of named fields, missing field names, moves with the controls
// suspended, and record copies between tables matched by field name. They hold no state; the
// ones that return a data set return the one they were given, so that calls chain. They run on
// the data sets' thread.

#include <QString>
#include <QStringList>

#include "platform/data/dataset.h"

namespace quenda {

// The records of pCdsOrigen whose record numbers lie in [pInMinimo, pInMaximo], as the data-packet
// text of a data set with the same field definitions (a field that is read-only there stays
// empty). The source keeps its record and its controls; a range outside the records gives the
// packet of an empty set; any error gives an empty text.
QString RegistrosAXML(DataSet& pCdsOrigen, int pInMinimo, int pInMaximo);

// pVrValores := one element per name of pStCampos (split at ";"; all field names when it names
// none): the current record's value of that field, or null when there is no such field. An empty
// array when the data set is closed or empty.
DataSet& ValoresCampos(DataSet& pDataSet, const QString& pStCampos, Variant& pVrValores);

// The names of pStCampos (split as above) that the data set lacks, joined by ";" in list order;
// empty when the data set is closed or empty.
QString CamposInexistentes(DataSet& pDataSet, const QString& pStCampos);

// Moves by (pInRegistro - current record number) with the controls suspended; nothing when the
// number is 0 or less or already current.
DataSet& IrARegistro(DataSet& pDataSet, int pInRegistro);
DataSet& IrAlPrimero(DataSet& pDataSet);
DataSet& IrAlSiguiente(DataSet& pDataSet);

// Copies the current record of the source into the target's record being edited (appending one
// when the target is empty, editing its current one otherwise), field by field by name, skipping
// the names of pSlOmitir (TextoEnLista) and those the source lacks; only values that differ are
// written; large objects go as raw bytes and a failure there is ignored. Does not post.
void CopiarRegistro(DataSet& pTabla, DataSet& pOrigen, const QStringList& pSlOmitir);

// Appends every record of the source to the target (CopiarRegistro, then post), with the
// controls of both suspended; afterwards the target is on its first record and the source back
// on its record. An error ends the copy and reaches the caller after the controls and the
// source's position are restored.
void CopiarRegistros(DataSet& pTabla, DataSet& pOrigen, const QStringList& pSlOmitir = {});

}  // namespace quenda
