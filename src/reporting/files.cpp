// A report's folder, the names it claims under one suffix, its charts, and the
// removal of a report cut short.
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "reporting/reporting.hpp"

namespace reporting {

void ensure_folder(py::handle os, const ReportFiles& files) {
    if (pyglue::contains(os.attr("listdir")(), py::str(files.folder_entry))) return;
    try {
        os.attr("mkdir")(files.folder_path);
    } catch (py::error_already_set& e) {
        // Made in the meantime by a report of another process or thread.
        if (!e.matches(PyExc_FileExistsError)) throw;
    }
}

ClaimedFiles::ClaimedFiles(py::object os, const ReportFiles& files, const py::str& stamp)
    : os_(std::move(os)) {
    const long flags = os_.attr("O_CREAT").cast<long>() | os_.attr("O_EXCL").cast<long>() |
                       os_.attr("O_WRONLY").cast<long>();
    // Read and write for everyone the umask allows, as open() makes a new file.
    const py::int_ mode(0666);
    try {
        for (int n = 1;; ++n) {
            py::str suffix = n == 1 ? stamp : pyglue::format("{}_{}", stamp, n);
            bool taken = false;
            for (const std::string& file : files.templates) {
                py::str path = pyglue::format(file.c_str(), suffix);
                py::object fd;
                try {
                    fd = os_.attr("open")(path, flags, mode);
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_FileExistsError)) throw;
                    taken = true;
                    break;
                }
                claimed_.push_back(path);
                os_.attr("close")(fd);
            }
            if (!taken) {
                suffix_ = suffix;
                return;
            }
            // A name of this suffix is another report's: give back the
            // names taken under it and try the next suffix.
            remove(claimed_);
            claimed_.clear();
        }
    } catch (...) {
        pyglue::clean_up("giving back the names of a report", [&] { remove(claimed_); });
        throw;
    }
}

ClaimedFiles::~ClaimedFiles() {
    if (kept_) return;
    // Every file the report wrote is among those claimed.
    pyglue::clean_up("removing the files of a report cut short", [&] { remove(claimed_); });
}

void ClaimedFiles::add(const py::str& path) {
    for (const py::str& file : claimed_)
        if (pyglue::eq_true(file, path)) {
            written_.push_back(path);
            return;
        }
    // A file outside the claim: the report creates it itself.
    claimed_.push_back(path);
    written_.push_back(path);
}

void ClaimedFiles::keep() {
    std::vector<py::str> unused;
    for (const py::str& file : claimed_) {
        bool used = false;
        for (const py::str& w : written_) used = used || pyglue::eq_true(w, file);
        if (!used) unused.push_back(file);
    }
    kept_ = true;
    remove(unused);
}

void ClaimedFiles::remove(const std::vector<py::str>& paths) const {
    for (const py::str& file : paths) pyglue::guard([&] { os_.attr("remove")(file); });
}

bool save_new_chart(py::handle plt, const std::function<py::object()>& draw, const py::str& path,
                    ClaimedFiles& claimed) {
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
    claimed.add(path);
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
