/*
 * Fills the global module references through the host's application object and empties them again
 * in reverse, so each reference is null once its module is released. Resize calls and a later
 * unload rely on that.
 */
#include "entry/crearmodulos.h"

#include "host/package/hostapplication.h"
#include "library/tdtmgnlibre.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tcaptura.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"

namespace quenda {

void CrearModulos() {
    HostApplication& app = HostApplication::instance();
    DtmGnLibre = app.createModule<TDtmGnLibre>();
    DtmPyvorin = app.createModule<TDtmPyvorin>();
    FrmPyvorin = app.createModule<TFrmPyvorin>();
    Captura = app.createModule<TCaptura>();
    FormaProceso = FrmPyvorin;
}

void LiberarModulos() {
    HostApplication& app = HostApplication::instance();
    if (Captura) {
        app.release(Captura);
        Captura = nullptr;
    }
    if (FrmPyvorin) {
        FrmPyvorin->close();  // runs the close handler, which saves the parameter record
        app.release(FrmPyvorin);
        FrmPyvorin = nullptr;
    }
    // FormaProceso is a second pointer to the form released above; the exported resize calls test
    // it, so it must not outlive the form.
    FormaProceso = nullptr;
    if (DtmPyvorin) {
        app.release(DtmPyvorin);
        DtmPyvorin = nullptr;
    }
    if (DtmGnLibre) {
        app.release(DtmGnLibre);
        DtmGnLibre = nullptr;
    }
    LimpiarVariablesCaptura();
}

}  // namespace quenda
