// Lifecycle of the Molecule: construction, clearing and destruction.
#include "model/molecule.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frees the block with free() and nulls the member, so a second release of the same member, or a
// later clear(), does nothing more (free of a null pointer is a no-op).
template <typename T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

}  // namespace

Molecule::Molecule() {
    std::memset(fileId, 0, sizeof fileId);
    // -1 marks that no SEQRES chain has been seen yet.
    seqresLastChain = -1;
    std::memset(seqresChainIds, 0, sizeof seqresChainIds);
    std::memset(seqresChainPrefixes, 0, sizeof seqresChainPrefixes);
    seqresFilled = 0;
    std::memset(seqresCounts, 0, sizeof seqresCounts);
    // Every slot starts null, so clear() can release all maxSeqresChains slots without knowing how
    // many chains were filled.
    for (int k = 0; k < maxSeqresChains; ++k) seqresCodes[k] = nullptr;
    hasOrigx = hasScale = hasMtrix = false;
    std::memset(origxMatrix, 0, sizeof origxMatrix);
    std::memset(scaleMatrix, 0, sizeof scaleMatrix);
    std::memset(mtrixMatrix, 0, sizeof mtrixMatrix);
    std::memset(cryst1Record, 0, sizeof cryst1Record);
    helixRecordCount = sheetRecordCount = turnRecordCount = linkRecordCount = 0;
    // The capacities are set while the arrays stay null; clear() resets the counts but leaves
    // these capacities as they are.
    helixRecordCapacity = sheetRecordCapacity = turnRecordCapacity = linkRecordCapacity = 30;
    helixRecords = nullptr;
    sheetRecords = nullptr;
    turnRecords = nullptr;
    linkRecords = nullptr;
    ssbondRecordCount = saltBridgeRecordCount = cisPeptideRecordCount = 0;
    hbondRecordCount = siteRecordCount = 0;
    ssbondRecordCapacity = saltBridgeRecordCapacity = cisPeptideRecordCapacity = 30;
    hbondRecordCapacity = siteRecordCapacity = 30;
    ssbondRecords = nullptr;
    saltBridgeRecords = nullptr;
    cisPeptideRecords = nullptr;
    hbondRecords = nullptr;
    siteRecords = nullptr;

    lastModel = 0;
    // As with the record capacities, modelCapacity and atomCapacity are set here only, never by
    // clear().
    modelCapacity = 1;
    models = nullptr;
    noModelSeen = true;
    // Per the header, the first atom read then opens span 0 of the current model.
    spanPending = true;
    atomCount = 0;
    atomCapacity = 800;
    // A null atoms pointer means the Molecule is not loaded.
    atoms = nullptr;
    residueCount = 0;
    completeResidueCount = 0;
    residues = nullptr;

    hsspCount = 0;
    hsspRecords = nullptr;
    dsspCount = 0;
    dsspRecords = nullptr;
    hbondPartners = nullptr;
    neighbors = nullptr;
    sheets = nullptr;
    sheetCount = 0;
    helixSegments = nullptr;
    helixCount = 0;
    strandSegments = nullptr;
    strandCount = 0;
    sseCount = 0;
    sseList = nullptr;
    sseGeometry = nullptr;
    dsspToResidue = nullptr;
    residueToDssp = nullptr;
    features = nullptr;
    featureCount = 0;
    residueDepth = nullptr;
    contacts = nullptr;
    contactCount = 0;

    for (int k = 0; k < 3; ++k) centroid[k] = 0.0;
    for (int k = 0; k < 9; ++k) principalAxes[k] = 0.0;
    maxExtent = 0.0f;
    for (int k = 0; k < 3; ++k) boxMin[k] = boxMax[k] = 0.0f;

    bonds = nullptr;
    bondCount = 0;
    caPointCount = 0;
    framePointCapacity = 0;
    framePoints = nullptr;
    frameCount = 0;
    pointsPerFrame = 0;
    frameEnergies = nullptr;
    minEnergy = maxEnergy = 0.0;
    splinePoints = nullptr;
    splineValid = false;
    ssMatrix = nullptr;
    residueContacts = nullptr;
    // Sets 0 and 1 are the two contact sets that loadContactSet chooses with its bool.
    for (int s = 0; s < 2; ++s) {
        contactSetCounts[s] = 0;
        contactSetCapacities[s] = 0;
        contactSetPairs[s] = nullptr;
    }
    maxResidueNumber = 0;
    residueByNumber = nullptr;

    moveType = rotationKind = 0;
    regionFirst = regionLast = 0;
    moveDirection = 0;
    flexibleFirst = flexibleLast = 0;
    atomBackup = nullptr;

    spanLimitReported = false;
    std::memset(lastResidueName, 0, sizeof lastResidueName);
    lastResidueCode = ResidueCode::Unknown;
    // With the cache marked invalid, the reader's first lookup cannot match the zeroed
    // lastResidueName.
    lastResidueValid = false;
}

// Copying is deleted in the header, so each block has a single owner and clear() frees it once
// here.
Molecule::~Molecule() { clear(); }

// Everything that indexes residues or atoms of the current structure: released whenever the
// atoms are replaced, so that no later step reads a table built for other atoms.
void Molecule::resetDerived() {
    // The residue table goes first; every array below is indexed by residue or built from it.
    release(residues);
    residueCount = 0;
    completeResidueCount = 0;

    release(hsspRecords);
    hsspCount = 0;
    release(dsspRecords);
    dsspCount = 0;
    release(hbondPartners);
    release(neighbors);
    release(sheets);
    sheetCount = 0;
    release(helixSegments);
    helixCount = 0;
    release(strandSegments);
    strandCount = 0;
    release(sseList);
    sseCount = 0;
    release(sseGeometry);
    release(dsspToResidue);
    release(residueToDssp);
    release(features);
    featureCount = 0;
    release(residueDepth);
    release(contacts);
    contactCount = 0;

    release(bonds);
    bondCount = 0;
    release(splinePoints);
    // splineValid false makes ensureSpline rebuild the spline for the new residues.
    splineValid = false;
    release(ssMatrix);
    release(residueContacts);
    // residueByNumber is indexed by residue number + 1000, so it is meaningless once the residues
    // change.
    release(residueByNumber);
    maxResidueNumber = 0;

    // The movable region holds residue indices of the old table, so it is reset to none (moveType
    // 0).
    moveType = 0;
    rotationKind = 0;
    regionFirst = regionLast = 0;
    moveDirection = 0;
    flexibleFirst = flexibleLast = 0;
}

// Leaves fileId, cryst1Record, hasOrigx, hasScale, hasMtrix and their matrices, the geometry
// summaries, the folder settings and every capacity unchanged.
void Molecule::clear() {
    for (int k = 0; k < maxSeqresChains; ++k) release(seqresCodes[k]);
    seqresLastChain = -1;
    seqresFilled = 0;

    release(helixRecords);
    release(sheetRecords);
    release(turnRecords);
    release(linkRecords);
    release(ssbondRecords);
    release(saltBridgeRecords);
    release(cisPeptideRecords);
    release(hbondRecords);
    release(siteRecords);
    helixRecordCount = sheetRecordCount = turnRecordCount = linkRecordCount = 0;
    ssbondRecordCount = saltBridgeRecordCount = cisPeptideRecordCount = 0;
    hbondRecordCount = siteRecordCount = 0;

    release(models);
    lastModel = 0;
    release(atoms);
    atomCount = 0;
    // atomBackup holds atomCount records, so it is freed together with the atoms.
    release(atomBackup);

    // Runs after the atoms are freed, so no residue-indexed table outlives the atoms it was built
    // for.
    resetDerived();

    // Trajectory frames are not touched by resetDerived; only clear() frees them.
    release(framePoints);
    framePointCapacity = 0;
    frameCount = 0;
    pointsPerFrame = 0;
    caPointCount = 0;
    release(frameEnergies);
    minEnergy = maxEnergy = 0.0;

    // Both contact sets store residue numbers rather than indices; like the frames, only clear()
    // frees them.
    for (int s = 0; s < 2; ++s) {
        release(contactSetPairs[s]);
        contactSetCounts[s] = 0;
        contactSetCapacities[s] = 0;
    }
}
