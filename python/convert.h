// korvane.convert(): one file through the converter's own job, as wfm2csv
// converts it, on a thread of its own while the calling thread waits with
// Python's lock released, taking Python's signals (Ctrl-C) meanwhile.
#pragma once

#include <pybind11/pybind11.h>

void DefineConvert(pybind11::module_& m);
