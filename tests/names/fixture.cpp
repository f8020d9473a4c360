// Labelled functions whose C++ names agree with their link paths, and some
// that do not (each marked "wrong"): the name check must report exactly the
// marked ones. Compiled only as an object for the check, never linked.
#include "zel/base/core/types.hpp"

namespace zel::fmt {
struct Formatter;
}

namespace zel::fixture {

struct Point {
    int x;
    // A keyword with a trailing "_".
    static Point new_() ZEL_LINK("_ZN3zel7fixture5Point3newE");
    int length() const ZEL_LINK("_ZN3zel7fixture5Point6lengthE");
    // wrong: the member is not named as its path
    int magnitude() const ZEL_LINK("_ZN3zel7fixture5Point4normE");
    int next() ZEL_LINK("_ZN3zel7fixture69_$LT$impl$u20$zel..iter..Iterator$u20$for$u20$zel..fixture..Point$GT$4nextE");
    // An item local to Point::new sits beside it.
    static int helper() ZEL_LINK("_ZN3zel7fixture5Point3new6helperE");
    // wrong: Point::area is not a labelled function
    static int area_helper() ZEL_LINK("_ZN3zel7fixture5Point4area6helperE");
};

Point Point::new_() { return Point{helper()}; }
int Point::length() const { return x; }
int Point::magnitude() const { return x; }
int Point::next() { return ++x; }
int Point::helper() { return 1; }
int Point::area_helper() { return 2; }

// A word that GNU dialects define as a macro.
namespace unix_::imp {
int argc() ZEL_LINK("_ZN3zel7fixture4unix3imp4argcE");
int argc() { return 0; }
}  // namespace unix_::imp

// A trait implementation and an inherent implementation on a primitive.
int display_point(const Point* p, fmt::Formatter*)
    ZEL_LINK("_ZN3zel7fixture67_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..fixture..Point$GT$3fmtE");
int display_point(const Point* p, fmt::Formatter*) { return p->x; }
int fmt_u32(u32 v) ZEL_LINK("_ZN3zel7fixture21_$LT$impl$u20$u32$GT$4_fmtE");
int fmt_u32(u32 v) { return static_cast<int>(v); }
// wrong: trait and type in the other order
int point_debug(const Point* p, fmt::Formatter*)
    ZEL_LINK("_ZN3zel7fixture65_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fixture..Point$GT$3fmtE");
int point_debug(const Point* p, fmt::Formatter*) { return p->x; }

// A static inside a closure of a labelled function: beside the function.
int run() ZEL_LINK("_ZN3zel7fixture3runE");
namespace closure0 {
extern const int LIMIT ZEL_LINK("_ZN3zel7fixture3run24_$u7b$closure$u23$0$u7d$5LIMITE");
const int LIMIT = 4;
}  // namespace closure0
int run() { return closure0::LIMIT; }

// wrong: declared in another namespace than its path
namespace detail {
int other_run() ZEL_LINK("_ZN3zel7fixture5other3runE");
int other_run() { return 5; }
}  // namespace detail

// wrong: "value" is no keyword, so "value_" does not stand for it
inline int value_() ZEL_LINK("_ZN3zel7fixture5valueE");
inline int value_() { return 6; }

// A macro word as a function name.
inline int stdin_() ZEL_LINK("_ZN3zel7fixture5stdinE");
inline int stdin_() { return 7; }

// A generic function's instances for two types: overloads of one name.
int scale(const double* v) ZEL_LINK("_ZN3zel7fixture5scale12_$LT$f64$GT$E");
int scale(const double* v) { return static_cast<int>(*v); }
int scale(const float* v) ZEL_LINK("_ZN3zel7fixture5scale12_$LT$f32$GT$E");
int scale(const float* v) { return static_cast<int>(*v); }
// wrong: the type belongs in the parameter, not in the name
int widen_f64(const double* v) ZEL_LINK("_ZN3zel7fixture5widen12_$LT$f64$GT$E");
int widen_f64(const double* v) { return static_cast<int>(*v); }

}  // namespace zel::fixture
