// Samples, labels and single numbers.
#include "adapters/adapters.hpp"

#include "kernels/buffer_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace adapters {

using pyglue::raise;
using pyglue::text_of;

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

// Gives the Python type's name for error messages.
std::string type_name(py::handle o) { return text_of(py::type::of(o).attr("__name__")); }

// One-dimensional, or a single column (flattened).
py::object flat(py::object arr, const char* what, const char* single) {
    // A 0-d array means a single value was given; `single` completes the TypeError text. An (n, 1)
    // array is then flattened, so shape (5, 1) becomes (5,), while (5, 2) or a 3-d array raises
    // ValueError.
    if (py::len(arr.attr("shape")) == 0) raise(PyExc_TypeError, std::string(what) + single);
    if (py::len(arr.attr("shape")) == 2 && arr.attr("shape")[py::int_(1)].cast<std::size_t>() == 1)
        arr = arr.attr("ravel")();
    if (py::len(arr.attr("shape")) != 1)
        raise(PyExc_ValueError, std::string(what) + " must be one-dimensional");
    return arr;
}

}  // namespace

Sample numbers(py::handle o, const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    Sample s;
    // F64::check_ accepts only an array that is already float64 and C-contiguous, so such a vector
    // is used without conversion or copy; any other input is converted below.
    if (F64::check_(o) && py::reinterpret_borrow<py::array>(o).ndim() == 1) {
        s.values = py::reinterpret_borrow<F64>(o);  // a float64 vector: read in place
        s.n = static_cast<std::size_t>(s.values.shape(0));
        if (s.n == 0) raise(PyExc_ValueError, std::string(what) + " is empty");
        return s;
    }
    // numpy.asarray turns a Python scalar into a 0-d array, which is refused here rather than read
    // as a sample of one.
    py::object arr = numpy().attr("asarray")(o);
    if (py::len(arr.attr("shape")) == 0) {
        raise(PyExc_TypeError, std::string(what) + " must be a sequence of numbers, not a single " +
                                   type_name(o));
    }
    s.values = pyglue::as_f64(arr, what);
    // An (n, 1) column is accepted as it stands: the buffer is C-contiguous, so its n values lie
    // one after another and data() reads them as a flat sample.
    if (s.values.ndim() == 2 && s.values.shape(1) == 1) {
        s.n = static_cast<std::size_t>(s.values.shape(0));
    } else if (s.values.ndim() == 1) {
        s.n = static_cast<std::size_t>(s.values.shape(0));
    } else {
        raise(PyExc_ValueError, std::string(what) + " must be one-dimensional, not of shape " +
                                    text_of(arr.attr("shape")));
    }
    // Emptiness is checked after conversion, so an empty list and an array of shape (0, 1) both
    // raise ValueError.
    if (s.n == 0) raise(PyExc_ValueError, std::string(what) + " is empty");
    return s;
}

void same_length(std::size_t a, std::size_t b, const char* what_a, const char* what_b) {
    if (a != b) {
        raise(PyExc_ValueError, std::string(what_a) + " and " + what_b + " differ in length: " +
                                    std::to_string(a) + " and " + std::to_string(b));
    }
}

void require_finite(const Sample& s, const char* what) {
    if (!kernels::all_finite(s.data(), s.n))
        raise(PyExc_ValueError, std::string(what) + " contains NaN or infinity");
}

std::optional<I64> whole_numbers(py::handle o) {
    py::array arr = numpy().attr("asarray")(o);
    const char kind = arr.dtype().kind();
    // Signed integers of any width are taken, and unsigned ones only below 8 bytes, because uint64
    // values above 2**63 - 1 do not fit int64; booleans (kind 'b') and floats give nothing. ravel
    // flattens any shape.
    if (kind != 'i' && !(kind == 'u' && arr.dtype().itemsize() < 8)) return std::nullopt;
    I64 whole = I64::ensure(arr.attr("ravel")());
    if (!whole) throw py::error_already_set();
    return whole;
}

std::optional<F64> lossless_doubles(py::handle values) {
    py::array arr = numpy().attr("asarray")(values);
    if (arr.ndim() != 1) return std::nullopt;
    const char kind = arr.dtype().kind();
    const py::ssize_t size = arr.dtype().itemsize();
    const bool integer = kind == 'i' || kind == 'u';
    // Booleans, integers of any width and floats of at most 8 bytes are candidates; float16 and
    // float32 widen to float64 exactly.
    if (!(kind == 'b' || integer || (kind == 'f' && size <= 8))) return std::nullopt;
    F64 out = F64::ensure(arr);
    if (!out) return std::nullopt;
    // Integers of 4 bytes or fewer always fit the 53 bits of a double, so only 8-byte integers
    // need their converted values scanned.
    if (integer && size > 4) {
        const double* v = out.data();
        for (py::ssize_t i = 0; i < out.size(); ++i)
            if (std::fabs(v[i]) >= 9007199254740992.0) return std::nullopt;  // 2**53 + 1 reads as 2**53
    }
    return out;
}

std::optional<Numbers> own_kind_numbers(py::handle o) {
    py::object converted;
    if (py::isinstance<py::array>(o)) {
        converted = py::reinterpret_borrow<py::object>(o);
    } else {
        // A conversion that warns (a ragged list) or fails is the library's to report.
        bool failed = false;
        bool warned = false;
        {
            // The conversion runs under a warning recorder set to "always", so a warning counts
            // even when an identical one was shown before.
            pyglue::WarningScope record(true);
            record.simple("always");
            try {
                converted = numpy().attr("asarray")(o);
            } catch (py::error_already_set& e) {
                // Only Exception subclasses mark the conversion as failed; KeyboardInterrupt and
                // other BaseException errors still propagate.
                if (!e.matches(PyExc_Exception)) throw;
                failed = true;
            }
            warned = py::len(record.caught()) > 0;
        }
        if (failed || warned || !py::isinstance<py::array>(converted)) return std::nullopt;
    }
    py::array arr = converted;
    // An (n, 1) array is flattened by reshape(-1); any other rank but 1 gives nothing.
    if (arr.ndim() == 2 && arr.shape(1) == 1) {
        arr = arr.attr("reshape")(-1);
    } else if (arr.ndim() != 1) {
        return std::nullopt;
    }
    py::array values;
    const char kind = arr.dtype().kind();
    // Each kind is kept in its own width: integers as int64, unsigned as uint64, floats of any
    // width as float64; complex, object, string and date kinds give nothing.
    switch (kind) {
        case 'b': values = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(arr); break;
        case 'i': values = I64::ensure(arr); break;
        case 'u': values = U64::ensure(arr); break;
        case 'f': values = F64::ensure(arr); break;
        default: return std::nullopt;
    }
    if (!values) throw py::error_already_set();
    return Numbers{kind, values};
}

double real_number(py::handle o, const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    // numpy arrays pass PyNumber_Check and are refused explicitly; a numpy scalar is not an
    // ndarray, so it is accepted. A bool is a number, so True reads as 1.0.
    if (!PyNumber_Check(o.ptr()) || PyUnicode_Check(o.ptr()) ||
        py::isinstance(o, numpy().attr("ndarray"))) {
        raise(PyExc_TypeError, std::string(what) + " must be a number, not " + type_name(o));
    }
    return py::float_(py::reinterpret_borrow<py::object>(o)).cast<double>();
}

py::object one_column(py::handle o) {
    py::object value = py::reinterpret_borrow<py::object>(o);
    if (o.is_none() || !py::hasattr(o, "shape")) return value;
    py::object shape = o.attr("shape");
    // Only a shape that is a 2-tuple with 1 as its second entry counts as one column; anything
    // else, such as (n,) or (n, 3), is returned unchanged.
    if (!py::isinstance<py::tuple>(shape) || py::len(shape) != 2 || !pyglue::eq_true(shape[py::int_(1)], py::int_(1)))
        return value;
    if (py::isinstance(o, py::module_::import("pandas").attr("DataFrame")))
        return o.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    // Objects that have an (n, 1) shape but are neither frames nor numpy arrays are returned
    // unchanged below.
    if (py::isinstance<py::array>(o)) return o.attr("reshape")(-1);
    return value;
}

NumericLabels numeric_labels(py::handle o, const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    py::module_ np = numpy();
    py::object arr = flat(np.attr("asarray")(o), what, " must be a sequence of labels");
    std::string kind = py::str(arr.attr("dtype").attr("kind")).cast<std::string>();
    // Example: uint64 holding 2**63 is larger than the int64 maximum 2**63 - 1, so the labels are
    // turned into Python ints and go through the object path below.
    if (kind == "u" && py::len(arr) > 0 &&
        arr.attr("max")().cast<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Unsigned values beyond 2**63 - 1 do not fit 64-bit integers (they
        // would wrap around to negative ones, out of order): read them as
        // the Python numbers they are.
        arr = arr.attr("astype")(py::module_::import("builtins").attr("object"));
        kind = "O";
    }
    NumericLabels l;
    // Booleans and integers are read as int64, booleans as 0 and 1.
    bool whole = kind == "i" || kind == "u" || kind == "b";
    if (kind == "O") {
        // Python numbers: whole ones as 64-bit integers, the others as
        // doubles, each only when that holds them exactly (2**60 + 1 as a
        // double is 2**60).
        py::object as_int;
        try {
            as_int = np.attr("asarray")(arr, np.attr("int64"));
        } catch (py::error_already_set& e) {
            // A TypeError or ValueError (strings, None) or an OverflowError (an int beyond int64)
            // only means the labels are not whole; any other error propagates.
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
        }
        // Labels are whole only when the int64 copy equals the originals element by element: 3.0
        // gives 3 and is kept as an integer, while 2.5 gives 2, so the labels fall through to
        // doubles.
        whole = as_int && pyglue::truth(as_int.attr("__eq__")(arr).attr("all")());
        if (!whole) {
            py::object as_float = np.attr("asarray")(arr, np.attr("float64"));
            // Each value must equal its float64 copy, or that copy must be NaN (a value unequal to
            // itself). NaN labels therefore pass here and are left to checked_range, while 2**60 +
            // 1 becomes 2**60, compares unequal and raises.
            py::object same = as_float.attr("__eq__")(arr).attr("__or__")(as_float.attr("__ne__")(as_float));
            if (!pyglue::truth(same.attr("all")()))
                raise(PyExc_ValueError, std::string(what) + " holds numbers that neither 64-bit integers nor doubles hold exactly");
        }
    }
    if (whole) {
        I64 v = I64::ensure(np.attr("asarray")(arr, np.attr("int64")));
        l.integer = true;
        l.whole = v.data();
        l.n = static_cast<std::size_t>(v.shape(0));
        // `keep` owns the converted array, so `whole` stays valid for as long as the NumericLabels
        // value lives.
        l.keep = v;
    } else {
        F64 v = pyglue::as_f64(arr, what);
        l.real = v.data();
        l.n = static_cast<std::size_t>(v.shape(0));
        l.keep = v;
    }
    if (l.n == 0) raise(PyExc_ValueError, std::string(what) + " is empty");
    return l;
}

void common_type(NumericLabels& a, NumericLabels& b) {
    for (NumericLabels* l : {&a, &b}) {
        // Only when exactly one side is an integer is that side converted to float64; two integer
        // sides or two float sides are left as they are. `n` is unchanged by the conversion.
        if (!l->integer || (a.integer && b.integer)) continue;
        F64 v = F64::ensure(numpy().attr("asarray")(l->keep, numpy().attr("float64")));
        l->integer = false;
        l->whole = nullptr;
        l->real = v.data();
        l->keep = v;
    }
}

Codes label_codes(py::handle o, const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    // Labels of any dtype are flattened like numeric labels; pandas.factorize numbers them in
    // order of appearance and gives the distinct values as its second item, whose length becomes
    // `count`.
    py::object arr = flat(numpy().attr("asarray")(o), what, " must be a sequence of labels");
    // pandas' hash tables read numbers in the machine's byte order only.
    py::object type = arr.attr("dtype");
    // newbyteorder("=") gives the same dtype in native byte order, so a big-endian array is copied
    // into native order first.
    if (!pyglue::truth(type.attr("isnative"))) arr = arr.attr("astype")(type.attr("newbyteorder")("="));
    py::tuple factorized = py::module_::import("pandas").attr("factorize")(arr);
    Codes c;
    c.codes = I64::ensure(factorized[0]);
    c.n = static_cast<std::size_t>(c.codes.shape(0));
    c.count = static_cast<std::size_t>(py::len(factorized[1]));
    if (c.n == 0) raise(PyExc_ValueError, std::string(what) + " is empty");
    const std::int64_t* p = c.data();
    // factorize codes missing labels (None, NaN) as -1, so any negative code means a missing
    // label.
    if (std::any_of(p, p + c.n, [](std::int64_t code) { return code < 0; }))
        raise(PyExc_ValueError, std::string(what) + " contains missing labels");
    return c;
}

namespace {

// Category codes of an object column that holds only strings (None and NaN
// mark missing values, code -1), numbered in the sorted order of the strings.
// A table keyed by the object's address answers repeated objects without
// hashing their text. Gives nothing for a column holding other kinds of value.
std::optional<I64> string_codes(py::handle column) {
    py::array arr = numpy().attr("ascontiguousarray")(column.attr("to_numpy")());
    if (py::str(arr.attr("dtype").attr("kind")).cast<std::string>() != "O") return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(arr.size());
    // The items are borrowed object pointers; `arr` holds a reference to each of them throughout,
    // so their addresses, and the UTF-8 text the string_view keys point into, stay valid for the
    // whole function.
    PyObject* const* items = static_cast<PyObject* const*>(arr.data());
    std::vector<std::int64_t> codes(n);
    std::vector<std::string_view> uniques;
    std::unordered_map<std::string_view, std::int64_t> by_text;
    constexpr std::size_t kSlots = 4096;
    std::vector<std::pair<PyObject*, std::int64_t>> recent(kSlots, {nullptr, 0});
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* o = items[i];
        // The address, with its low 4 bits dropped, picks one of 4096 slots. A hit means this same
        // object was already coded, so its text is neither converted nor hashed again. A collision
        // only overwrites the slot, and the next lookup falls through to the map.
        auto& slot = recent[(reinterpret_cast<std::uintptr_t>(o) >> 4) & (kSlots - 1)];
        if (slot.first == o) {
            codes[i] = slot.second;
            continue;
        }
        // Only None and exact float NaN count as missing; str subclasses and any other object make
        // the whole column go to pandas instead.
        if (o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
            codes[i] = -1;
            continue;
        }
        if (!PyUnicode_CheckExact(o)) return std::nullopt;
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
        if (utf8 == nullptr) {  // text that has no UTF-8 form: leave it to pandas
            PyErr_Clear();
            return std::nullopt;
        }
        std::string_view key(utf8, static_cast<std::size_t>(size));
        // First occurrences are numbered in order of appearance, and a repeated text gets the
        // number it was given first.
        auto [it, added] = by_text.emplace(key, static_cast<std::int64_t>(uniques.size()));
        if (added) uniques.push_back(key);
        codes[i] = it->second;
        slot = {o, it->second};
    }
    // Renumber by sorted text (UTF-8 byte order is code point order, as Python sorts str).
    std::vector<std::int64_t> order(uniques.size()), rank(uniques.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    // Example: uniques ["b", "a", "c"] sort to order [1, 0, 2], so rank becomes [1, 0, 2], and a
    // "b" coded 0 becomes 1.
    std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) { return uniques[a] < uniques[b]; });
    for (std::size_t r = 0; r < order.size(); ++r) rank[static_cast<std::size_t>(order[r])] = static_cast<std::int64_t>(r);
    I64 out(static_cast<py::ssize_t>(n));
    std::int64_t* dst = out.mutable_data();
    // Missing values keep -1; every other code is replaced by its text's rank.
    for (std::size_t i = 0; i < n; ++i) dst[i] = codes[i] < 0 ? -1 : rank[static_cast<std::size_t>(codes[i])];
    return out;
}

}  // namespace

I64 category_codes(py::handle column, bool sorted) {
    py::module_ pd = py::module_::import("pandas");
    py::object factorized;
    if (!sorted) {
        // Without `sort`, pandas numbers the categories in order of appearance.
        factorized = pd.attr("factorize")(column);
    } else if (auto codes = string_codes(column)) {
        return *codes;
    } else {
        try {
            factorized = pd.attr("factorize")(column, py::arg("sort") = true);
        } catch (py::error_already_set& e) {
            // Only a TypeError means mixed values could not be compared; the call is then repeated
            // without sorting, so the codes follow order of appearance.
            if (!e.matches(PyExc_TypeError)) throw;  // categories that cannot be ordered
            factorized = pd.attr("factorize")(column);
        }
    }
    // factorize gives a pair of codes and distinct values; only the codes are returned.
    I64 codes = I64::ensure(py::tuple(factorized)[0]);
    if (!codes) throw py::error_already_set();
    return codes;
}

}  // namespace adapters
