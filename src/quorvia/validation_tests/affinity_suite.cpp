// Self-check of the collaborative-filtering trainer: a BPR recommender is
// trained through TrainAffinityModel on 100 randomly drawn ratings and asked
// for the top items of one of its users; the answer must be a plain dict
// (the items and their scores, or the not-found answer). The fixture is drawn
// anew on every run from the shared generator of the random module.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {


// `count` draws of random.randint(low, high), in turn.
py::list draws(int count, int low, int high) {
    py::list out;
    for (int i = 0; i < count; ++i) out.append(global("random").attr("randint")(low, high));
    return out;
}

void test_train_affinity(py::object self) {
    py::list user_ids = draws(100, 10000, 50000);
    py::list item_ids = draws(100, 10000, 50000);
    py::list ratings = draws(100, 0, 10);
    py::dict columns;
    columns["user_id"] = user_ids;
    columns["item_id"] = item_ids;
    columns["rating"] = ratings;
    py::object df = global("pd").attr("DataFrame")(py::arg("data") = columns);

    py::object model = global("TrainAffinityModel")(global("BPR")(), df, "user_id");
    model.attr("run")();
    py::object user = df[py::str("user_id")][py::int_(2)];
    py::object prediction = model.attr("predict")(user);
    // type(prediction) is dict: a subclass of dict does not pass.
    bool plain_dict = Py_TYPE(prediction.ptr()) == &PyDict_Type;
    self.attr("assertEqual")(py::bool_(plain_dict), py::bool_(true));
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Self-check of the collaborative-filtering trainer: a recommender trained on random ratings answers a mapping.";

    bind_from(m, "unittest", {"TestCase"});
    bind_module(m, "unittest", "unittest");
    bind_module(m, "cornac", "cornac");
    bind_from(m, "cornac.models", {"BPR"});
    bind_module(m, "pd", "pandas");
    bind_module(m, "random", "random");
    bind_from(m, "quorvia.training.recommsys.affinity", {"AffinityExperiment"});
    bind_from(m, "quorvia.training.recommsys.affinity", {"TrainAffinityModel"});

    py::object cls = make_class(m, "TestAffinity", {global("TestCase")});
    def_check(cls, "test_train_affinity", &test_train_affinity);
    m.attr("TestAffinity") = cls;

    if (eq_true(m.attr("__name__"), py::str("__main__"))) m.attr("unittest").attr("main")();
}
