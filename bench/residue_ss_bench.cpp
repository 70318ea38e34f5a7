// Residue table plus secondary structure on a structure of more than 10,000 residues: copies of
// 3o21 side by side. Reports the time per run and the peak memory one run adds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

#include "bench/peak_memory.h"
#include "model/molecule.h"
#include "model/ss_matrix.h"

namespace {

constexpr int targetResidues = 10000;

// Copies of the source atoms on a grid of boxes that do not touch, all in one chain span of
// one model; null when the source file cannot be read.
Molecule* largeStructure() {
    static Molecule* big = nullptr;
    static bool tried = false;
    if (tried) return big;
    tried = true;
    Molecule src;
    {
        std::string path = std::string(QUORIN_SHARED_DATA) + "/3o21.pdb";
        if (!src.readPdbFile(path.c_str()) || src.atomCount == 0) return nullptr;
        src.computeBoundingBox(0, src.atomCount - 1);
        src.buildResidueTable(0, -1, 3);
    }
    int copies = targetResidues / (src.residueCount > 0 ? src.residueCount : 1) + 1;
    float step = src.maxExtent + 20.0f;
    big = new Molecule;
    big->atomCount = src.atomCount * copies;
    big->atomCapacity = big->atomCount;
    big->atoms = static_cast<AtomRecord*>(std::malloc(sizeof(AtomRecord) * big->atomCount));
    for (int c = 0; c < copies; ++c)
        for (int k = 0; k < src.atomCount; ++k) {
            AtomRecord a = src.atoms[k];
            a.x += step * (c % 3);
            a.y += step * (c / 3 % 3);
            a.z += step * (c / 9);
            a.serial = c * src.atomCount + k + 1;
            big->atoms[c * src.atomCount + k] = a;
        }
    big->models = static_cast<ModelRecord*>(std::calloc(1, sizeof(ModelRecord)));
    big->modelCapacity = 1;
    big->lastModel = 0;
    for (int s = 0; s < maxChainSpans; ++s)
        big->models[0].spans[s].firstAtom = big->models[0].spans[s].lastAtom = -1;
    big->models[0].spans[0].firstAtom = 0;
    big->models[0].spans[0].lastAtom = big->atomCount - 1;
    big->models[0].spans[0].chainId = 'A';
    return big;
}

// Sends standard output to /dev/null while alive (the table builder prints one line per
// dropped residue).
struct QuietStdout {
    int saved = -1;
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
    }
};

void runOnce(Molecule& m) {
    m.buildResidueTable(0, -1, 3);
    m.assignSecondaryStructure();
}

// Peak resident growth (KiB) of one run, with the tables it rebuilds freed first.
long runPeakKiB(Molecule& m) {
    return peakmemory::childPeakKiB(
        [&] {
            std::free(m.residues);
            m.residues = nullptr;
            std::free(m.residueByNumber);
            m.residueByNumber = nullptr;
            std::free(m.ssMatrix);
            m.ssMatrix = nullptr;
        },
        [&] { runOnce(m); });
}

void BM_ResidueTableAndSecondaryStructure(benchmark::State& state) {
    Molecule* m = nullptr;
    long kib = -1;
    {
        QuietStdout quiet;
        m = largeStructure();
        if (m) {
            for (auto _ : state) {
                runOnce(*m);
                benchmark::DoNotOptimize(m->residues);
            }
            kib = runPeakKiB(*m);
        }
    }
    if (!m) {
        state.SkipWithError("3o21.pdb not readable");
        return;
    }
    int strand = 0, helix = 0;
    for (int k = 0; k < m->residueCount; ++k) {
        strand += m->residues[k].ssCode == 2;
        helix += m->residues[k].ssCode == 1;
    }
    state.counters["residues"] = m->residueCount;
    state.counters["atoms"] = m->atomCount;
    state.counters["helix"] = helix;
    state.counters["strand"] = strand;
    state.counters["pairEntries"] = m->ssMatrix ? m->ssMatrix->entryCount : -1;
    state.counters["peakMiB"] = kib < 0 ? -1.0 : kib / 1024.0;
    state.SetItemsProcessed(state.iterations() * m->residueCount);
}

}  // namespace

BENCHMARK(BM_ResidueTableAndSecondaryStructure)->Unit(benchmark::kMillisecond);
