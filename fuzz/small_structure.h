// A small structure (the first ten residues of ubiquitin) that the targets whose files refer
// to residues of an opened structure read once at start-up.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

namespace fuzzsupport {

// Returns a pointer to a string literal, which has static storage, so the text outlives every call
// and is never freed. openSmallStructure measures it with strlen, which gives the whole text
// because the literal holds no NUL of its own.
inline const char* smallStructurePdb() {
    // The raw literal keeps its line breaks and spaces exactly as written. It holds 78 ATOM
    // records and a closing END: ten residues of chain A numbered 1 to 10 in order, each with its
    // N, CA, C and O atoms. PDB records are read by column, so re-indenting these lines or
    // trimming their trailing blanks changes what the reader parses.
    return R"(ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N  
ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00 10.38           C  
ATOM      3  C   MET A   1      26.913  26.639   3.531  1.00  9.62           C  
ATOM      4  O   MET A   1      27.886  26.463   4.263  1.00  9.62           O  
ATOM      5  CB  MET A   1      25.112  24.880   3.649  1.00 13.77           C  
ATOM      6  CG  MET A   1      25.353  24.860   5.134  1.00 16.29           C  
ATOM      7  SD  MET A   1      23.930  23.959   5.904  1.00 17.17           S  
ATOM      8  CE  MET A   1      24.447  23.984   7.620  1.00 16.11           C  
ATOM      9  N   GLN A   2      26.335  27.770   3.258  1.00  9.27           N  
ATOM     10  CA  GLN A   2      26.850  29.021   3.898  1.00  9.07           C  
ATOM     11  C   GLN A   2      26.100  29.253   5.202  1.00  8.72           C  
ATOM     12  O   GLN A   2      24.865  29.024   5.330  1.00  8.22           O  
ATOM     13  CB  GLN A   2      26.733  30.148   2.905  1.00 14.46           C  
ATOM     14  CG  GLN A   2      26.882  31.546   3.409  1.00 17.01           C  
ATOM     15  CD  GLN A   2      26.786  32.562   2.270  1.00 20.10           C  
ATOM     16  OE1 GLN A   2      27.783  33.160   1.870  1.00 21.89           O  
ATOM     17  NE2 GLN A   2      25.562  32.733   1.806  1.00 19.49           N  
ATOM     18  N   ILE A   3      26.849  29.656   6.217  1.00  5.87           N  
ATOM     19  CA  ILE A   3      26.235  30.058   7.497  1.00  5.07           C  
ATOM     20  C   ILE A   3      26.882  31.428   7.862  1.00  4.01           C  
ATOM     21  O   ILE A   3      27.906  31.711   7.264  1.00  4.61           O  
ATOM     22  CB  ILE A   3      26.344  29.050   8.645  1.00  6.55           C  
ATOM     23  CG1 ILE A   3      27.810  28.748   8.999  1.00  4.72           C  
ATOM     24  CG2 ILE A   3      25.491  27.771   8.287  1.00  5.58           C  
ATOM     25  CD1 ILE A   3      27.967  28.087  10.417  1.00 10.83           C  
ATOM     26  N   PHE A   4      26.214  32.097   8.771  1.00  4.55           N  
ATOM     27  CA  PHE A   4      26.772  33.436   9.197  1.00  4.68           C  
ATOM     28  C   PHE A   4      27.151  33.362  10.650  1.00  5.30           C  
ATOM     29  O   PHE A   4      26.350  32.778  11.395  1.00  5.58           O  
ATOM     30  CB  PHE A   4      25.695  34.498   8.946  1.00  4.83           C  
ATOM     31  CG  PHE A   4      25.288  34.609   7.499  1.00  7.97           C  
ATOM     32  CD1 PHE A   4      24.147  33.966   7.038  1.00  6.69           C  
ATOM     33  CD2 PHE A   4      26.136  35.346   6.640  1.00  8.34           C  
ATOM     34  CE1 PHE A   4      23.812  34.031   5.677  1.00  9.10           C  
ATOM     35  CE2 PHE A   4      25.810  35.392   5.267  1.00 10.61           C  
ATOM     36  CZ  PHE A   4      24.620  34.778   4.853  1.00  8.90           C  
ATOM     37  N   VAL A   5      28.260  33.943  11.096  1.00  4.44           N  
ATOM     38  CA  VAL A   5      28.605  33.965  12.503  1.00  3.87           C  
ATOM     39  C   VAL A   5      28.638  35.461  12.900  1.00  4.93           C  
ATOM     40  O   VAL A   5      29.522  36.103  12.320  1.00  6.84           O  
ATOM     41  CB  VAL A   5      29.963  33.317  12.814  1.00  2.99           C  
ATOM     42  CG1 VAL A   5      30.211  33.394  14.304  1.00  5.28           C  
ATOM     43  CG2 VAL A   5      29.957  31.838  12.352  1.00  9.13           C  
ATOM     44  N   LYS A   6      27.751  35.867  13.740  1.00  6.04           N  
ATOM     45  CA  LYS A   6      27.691  37.315  14.143  1.00  6.12           C  
ATOM     46  C   LYS A   6      28.469  37.475  15.420  1.00  6.57           C  
ATOM     47  O   LYS A   6      28.213  36.753  16.411  1.00  5.76           O  
ATOM     48  CB  LYS A   6      26.219  37.684  14.307  1.00  7.45           C  
ATOM     49  CG  LYS A   6      25.884  39.139  14.615  1.00 11.12           C  
ATOM     50  CD  LYS A   6      24.348  39.296  14.642  1.00 14.54           C  
ATOM     51  CE  LYS A   6      23.865  40.723  14.749  1.00 18.84           C  
ATOM     52  NZ  LYS A   6      22.375  40.720  14.907  1.00 20.55           N  
ATOM     53  N   THR A   7      29.426  38.430  15.446  1.00  7.41           N  
ATOM     54  CA  THR A   7      30.225  38.643  16.662  1.00  7.48           C  
ATOM     55  C   THR A   7      29.664  39.839  17.434  1.00  8.75           C  
ATOM     56  O   THR A   7      28.850  40.565  16.859  1.00  8.58           O  
ATOM     57  CB  THR A   7      31.744  38.879  16.299  1.00  9.61           C  
ATOM     58  OG1 THR A   7      31.737  40.257  15.824  1.00 11.78           O  
ATOM     59  CG2 THR A   7      32.260  37.969  15.171  1.00  9.17           C  
ATOM     60  N   LEU A   8      30.132  40.069  18.642  1.00  9.84           N  
ATOM     61  CA  LEU A   8      29.607  41.180  19.467  1.00 14.15           C  
ATOM     62  C   LEU A   8      30.075  42.538  18.984  1.00 17.37           C  
ATOM     63  O   LEU A   8      29.586  43.570  19.483  1.00 17.01           O  
ATOM     64  CB  LEU A   8      29.919  40.890  20.938  1.00 16.63           C  
ATOM     65  CG  LEU A   8      29.183  39.722  21.581  1.00 18.88           C  
ATOM     66  CD1 LEU A   8      29.308  39.750  23.095  1.00 19.31           C  
ATOM     67  CD2 LEU A   8      27.700  39.721  21.228  1.00 18.59           C  
ATOM     68  N   THR A   9      30.991  42.571  17.998  1.00 18.33           N  
ATOM     69  CA  THR A   9      31.422  43.940  17.553  1.00 19.24           C  
ATOM     70  C   THR A   9      30.755  44.351  16.277  1.00 19.48           C  
ATOM     71  O   THR A   9      31.207  45.268  15.566  1.00 23.14           O  
ATOM     72  CB  THR A   9      32.979  43.918  17.445  1.00 18.97           C  
ATOM     73  OG1 THR A   9      33.174  43.067  16.265  1.00 20.24           O  
ATOM     74  CG2 THR A   9      33.657  43.319  18.672  1.00 19.70           C  
ATOM     75  N   GLY A  10      29.721  43.673  15.885  1.00 19.43           N  
ATOM     76  CA  GLY A  10      28.978  43.960  14.678  1.00 18.74           C  
ATOM     77  C   GLY A  10      29.604  43.507  13.393  1.00 17.62           C  
ATOM     78  O   GLY A  10      29.219  43.981  12.301  1.00 19.74           O  
END
)";
}

// The small structure written beside the target's scratch file and opened as the program
// opens a structure; made once per process.
inline Molecule* openSmallStructure(ScratchFile& file) {
    // The Molecule is created on the heap and handed back to the caller. The targets keep it in a
    // function-local static, so it is read once per process and then serves every input.
    Molecule* m = new Molecule;
    const char* text = smallStructurePdb();
    // sibling records this path, so the ScratchFile destructor removes model.pdb together with the
    // target's own file and folder. Each target declares its ScratchFile before the static that
    // calls this function, so the folder has been made (or the base folder chosen) by the time
    // this runs.
    std::string pdb = file.sibling("model.pdb");
    // The length excludes the terminating NUL, so the file holds exactly the literal's text, up to
    // and including the newline after END.
    ScratchFile::writeTo(pdb, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    // These are the same steps as a structure the user opens: bounding box, residue table, bonds,
    // every colour scheme and the spline. Contact and flexible files are therefore run against
    // fully built residue and spline data. The bool result is not used, so a Molecule is returned
    // whether or not the read succeeded.
    opensteps::openStructure(*m, pdb.c_str());
    return m;
}

}  // namespace fuzzsupport
