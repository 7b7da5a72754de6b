// The exported entries of the Swiss library.
#include "tariff/kostar02/swiss_tariff.h"

namespace country = kl::kostar02;
#include "tariff/common/library_exports.inc"
