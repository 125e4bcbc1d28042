// A report's folder, its free suffix, its charts, and the removal of a report
// cut short.
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "reporting/reporting.hpp"

namespace reporting {

void ensure_folder(py::handle os, const ReportFiles& files) {
    if (!pyglue::contains(os.attr("listdir")(), py::str(files.folder_entry)))
        os.attr("mkdir")(files.folder_path);
}

py::str free_suffix(py::handle os, const ReportFiles& files, const py::str& stamp) {
    py::object exists = os.attr("path").attr("exists");
    auto in_use = [&](const py::str& suffix) {
        for (const std::string& file : files.templates)
            if (pyglue::truth(exists(pyglue::format(file.c_str(), suffix)))) return true;
        return false;
    };
    py::str suffix = stamp;
    for (int n = 2; in_use(suffix); ++n) suffix = pyglue::format("{}_{}", stamp, n);
    return suffix;
}

void WrittenFiles::remove_all() {
    for (const py::str& file : paths_) {
        pyglue::guard([&] {
            if (pyglue::truth(os_.attr("path").attr("isfile")(file))) os_.attr("remove")(file);
        });
    }
}

bool save_new_chart(py::handle plt, const std::function<py::object()>& draw, const py::str& path,
                    WrittenFiles& written) {
    py::list before = plt.attr("get_fignums")();
    py::object drawn = draw();
    py::list opened;
    for (py::handle number : plt.attr("get_fignums")()) {
        if (!pyglue::contains(before, number)) opened.append(number);
    }
    auto close_opened = [&] {
        for (py::handle number : opened) plt.attr("close")(number);
    };
    // With a figure open, gcf() returns the current one without opening another.
    const bool own_chart = !drawn.is_none() && !opened.empty() &&
                           pyglue::contains(opened, plt.attr("gcf")().attr("number"));
    if (!own_chart) {
        close_opened();
        return false;
    }
    written.add(path);
    try {
        // A tight bounding box keeps every label, title and legend inside the image,
        // also those a library draws beyond the figure's edges.
        plt.attr("savefig")(path, py::arg("bbox_inches") = "tight");
    } catch (...) {
        close_opened();
        throw;
    }
    plt.attr("close")();
    close_opened();
    return true;
}

py::str chart_not_drawn(const std::string& chart, const std::string& why) {
    if (why.empty()) return py::str("``Note`` : The " + chart + " could not be drawn from the given inputs.");
    return py::str("``Note`` : The " + chart + " could not be drawn from the given inputs: " +
                   escape_markdown(sentence_end(why)));
}

}  // namespace reporting
