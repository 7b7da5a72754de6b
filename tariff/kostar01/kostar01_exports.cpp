// The exported entries of the German library.
#include "tariff/kostar01/german_tariff.h"

namespace country = kl::kostar01;
#include "tariff/common/library_exports.inc"
