#pragma once
// The references to the plug-in's loaded modules. The host's application object owns the
// modules; these only point at them and clear themselves when a module is freed.
// Threading: user-interface thread only.

#include <QPointer>

namespace quenda {

class TCaptura;
class TDtmGnLibre;
class TDtmPyvorin;
class TFrmPyvorin;

extern QPointer<TDtmGnLibre> DtmGnLibre;
extern QPointer<TDtmPyvorin> DtmPyvorin;
extern QPointer<TFrmPyvorin> FrmPyvorin;
extern QPointer<TCaptura> Captura;
// The form the resize calls and the returned window handle use: the same object as FrmPyvorin.
extern QPointer<TFrmPyvorin> FormaProceso;

}  // namespace quenda
