// The large assembly of the benchmarks and tests: the ATOM and HETATM lines of a PDB text
// `copies` times, each copy moved by its place on a 3 x 3 x 2 lattice spaced by the extent of
// the structure plus 4 A, with chain identifiers of its own and serials counted from 1
// (modulo 100,000). Header-only, so that the benchmarks build it the same way.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

inline std::string assemblyCopies(const std::string& pdbText, int copies) {
    std::vector<std::string> atoms;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    size_t at = 0;
    while (at < pdbText.size()) {
        size_t end = pdbText.find('\n', at);
        if (end == std::string::npos) end = pdbText.size();
        std::string l = pdbText.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if ((l.compare(0, 6, "ATOM  ") && l.compare(0, 6, "HETATM")) || l.size() < 54) continue;
        for (int k = 0; k < 3; ++k) {
            const float v = (float)std::atof(l.substr(30 + 8 * k, 8).c_str());
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
        atoms.push_back(l);
    }
    static const char ids[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string chains;  // original chain identifiers in order of appearance
    std::string out;
    int serial = 1;
    for (int c = 0; c < copies; ++c) {
        const float shift[3] = {(c % 3) * (hi[0] - lo[0] + 4.0f),
                                ((c / 3) % 3) * (hi[1] - lo[1] + 4.0f),
                                (c / 9) * (hi[2] - lo[2] + 4.0f)};
        for (std::string l : atoms) {
            size_t chain = chains.find(l[21]);
            if (chain == std::string::npos) {
                chains += l[21];
                chain = chains.size() - 1;
            }
            l[21] = ids[(c * chains.size() + chain) % (sizeof ids - 1)];
            char field[16];
            snprintf(field, sizeof field, "%5d", serial++ % 100000);
            l.replace(6, 5, field);
            for (int k = 0; k < 3; ++k) {
                const float v = (float)std::atof(l.substr(30 + 8 * k, 8).c_str()) + shift[k];
                snprintf(field, sizeof field, "%8.3f", v);
                l.replace(30 + 8 * k, 8, field);
            }
            out += l;
            out += '\n';
        }
    }
    return out + "END\n";
}

}  // namespace testsupport
