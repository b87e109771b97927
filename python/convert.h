// korvane.convert(): one file through the converter's own job, as wfm2csv
// converts it, on the calling thread with Python's lock released.
#pragma once

#include <pybind11/pybind11.h>

void DefineConvert(pybind11::module_& m);
