// Residue table plus secondary structure on a structure of more than 10,000 residues: copies of
// 3o21 side by side. Reports the time per run and the peak memory one run adds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

#include "model/molecule.h"
#include "model/ss_matrix.h"

namespace {

constexpr int targetResidues = 10000;

long statusKiB(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, len) == 0) {
            value = std::atol(line + len);
            break;
        }
    std::fclose(f);
    return value;
}

bool resetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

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

// Peak resident growth (KiB) of one run in a child process, freed memory returned first.
long runPeakKiB(Molecule& m) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        std::free(m.residues);
        m.residues = nullptr;
        std::free(m.residueByNumber);
        m.residueByNumber = nullptr;
        std::free(m.ssMatrix);
        m.ssMatrix = nullptr;
        malloc_trim(0);
        long grown = -1;
        long before = statusKiB("VmRSS:");
        if (resetPeak() && before >= 0) {
            runOnce(m);
            long peak = statusKiB("VmHWM:");
            if (peak >= 0) grown = peak - before;
        }
        ssize_t w = write(fds[1], &grown, sizeof grown);
        (void)w;
        _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return grown;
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
