/*
 * Instantiates the inline parser once for each float type, so users of the exported functions
 * share one compiled copy. Each passes on the text's bytes.
 */
#include "zel/base/num/imp/dec2flt/dec2flt.hpp"

namespace zel::num::imp::dec2flt {

::zel::Result<double, float_parse::ParseFloatError> from_str_f64_from_str(Str src) {
    return dec2flt<double>(src.as_bytes());
}
::zel::Result<float, float_parse::ParseFloatError> from_str_f32_from_str(Str src) {
    return dec2flt<float>(src.as_bytes());
}
::zel::Result<f16, float_parse::ParseFloatError> from_str_f16_from_str(Str src) { return dec2flt<f16>(src.as_bytes()); }

}  // namespace zel::num::imp::dec2flt
