// Distance-dependent statistical potential between the heavy-atom classes of the twenty
// standard amino acids.
//
// Pairs further apart than the last bin contribute nothing, so a cell grid of that range
// finds every contributing pair; the pairs of each atom are summed in array order, which
// gives the same sum as a scan over all pairs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"
#include "research/point_grid.h"

namespace {

// Atom class (1 .. 158) of an atom of a standard residue; 0 when it has none.
int atomClass(MathToolkit& tk, const AtomRecord& a) {
    char name[5];
    int len = 0;
    while (len < 4 && a.name[len] != ' ' && a.name[len] != '\0') {
        name[len] = a.name[len];
        ++len;
    }
    name[len] = '\0';
    int index = tk.atomIndex(name);
    if (index < 0 || index >= MolecularTables::atomNameCount) return 0;
    char residue[4] = {a.residueName[0], a.residueName[1], a.residueName[2], '\0'};
    int code = tk.residueIndex(residue);
    if (code < 0 || code >= MolecularTables::standardResidueCount) return 0;
    int c = MolecularTables::atomClassTable[code][index];
    if (c == MolecularTables::noAtomClass || c < 1 || c >= Molecule::pairClassCount) return 0;
    return c;
}

}  // namespace

double Molecule::scorePairPotential(const double (*energy)[pairClassCount][pairBinCount]) {
    double sum = 0;
    if (!energy || !atoms || atomCount <= 0) return sum;
    const double range = pairBinCount * MolecularTables::pairBinWidth;   // 15 A

    MathToolkit tk;
    std::vector<int> classes(atomCount);
    std::vector<Vec3> points(atomCount);
    std::vector<bool> used(atomCount);
    for (int k = 0; k < atomCount; ++k) {
        classes[k] = atomClass(tk, atoms[k]);
        used[k] = classes[k] != 0;
        points[k] = Vec3{atoms[k].x, atoms[k].y, atoms[k].z};
    }
    researchgrid::PointGrid grid;
    grid.build(points, used, 5.0);

    std::vector<int> partners;
    for (int i = 0; i < atomCount; ++i) {
        if (!used[i]) continue;
        const AtomRecord& a = atoms[i];
        partners.clear();
        grid.within(points[i], range, [&](int j) {
            if (j <= i) return;
            const AtomRecord& b = atoms[j];
            if (b.residueNumber == a.residueNumber && b.insertionCode == a.insertionCode) return;
            partners.push_back(j);
        });
        std::sort(partners.begin(), partners.end());
        for (int j : partners) {
            double d = researchgrid::distance(points[i], points[j]);
            if (!(d < range)) continue;
            int bin = static_cast<int>(d / MolecularTables::pairBinWidth);
            if (bin >= pairBinCount) continue;
            sum += energy[classes[i]][classes[j]][bin];
        }
    }
    return sum;
}
