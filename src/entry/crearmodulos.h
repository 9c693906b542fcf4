#pragma once
// The plug-in's module set: creation in the order the form needs (general library module,
// process data module, process form, lookup dialog) and release in the order that lets the
// form save its parameter record before its data module goes. The host's application object
// owns every module; the references in screen/pyvorinmodulos.h only point at them.
// Threading: user-interface thread only.

namespace quenda {

// Creates the four modules and sets the references. Catches nothing: a module whose creation
// fails is not kept, the modules created before it stay alive and referenced.
void CrearModulos();
// Releases what is referenced, lookup dialog first, and clears each reference. Does nothing
// when nothing is loaded.
void LiberarModulos();

}  // namespace quenda
