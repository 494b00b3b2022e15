// FIPERequest: the base of every request to the raw engine (FIIPEngine2).
// A manager makes a request of the class of its kind, points it at its input
// and output images and tables, submits it with FIIPEngine2::Request and polls
// m_Async until its state leaves kStateWorking. The engine's worker writes
// progress, state, error and text; the submitter may set the cancel flag.
//
// Ownership: a request borrows everything it points to. The submitter keeps
// the request and its images alive until the state has left kStateWorking,
// then reads the outputs and deletes the request.
#pragma once

#include "FAsync.h"

#include <cstdint>

class FIPERequest
{
public:
    // The kind codes that Type() returns. No request carries code 5.
    enum Kind : int32_t
    {
        kStage1 = 0,           // FIPERequestStage1: linearisation and dark subtraction
        kStage2 = 1,           // FIPERequestStage2: corrections, noise reduction, colour
        kStage3 = 2,           // FIPERequestStage3: crop, size and rotate
        kStage4 = 3,           // FIPERequestStage4: tone, colour and output rendering
        kGenerateToneLUT = 4,  // FIPERequestGenerateToneLUT: the final tone curves
        kUnused5 = 5,
        kRotate = 6,           // FIPERequestRotate: free rotation of a pixmap
        kKindCount = 7,
    };

    // Resume tags in word 0 of m_StageResume: "STG1" and "STG2" read as
    // big-endian words. Any other value means the stage has not started.
    static constexpr uint32_t kStage1ResumeTag = 0x53544731;
    static constexpr uint32_t kStage2ResumeTag = 0x53544732;
    static constexpr int kStageResumeWords = 10;

    // Progress 0.0, state idle, no error, empty text, cancel false, and all
    // resume words 0.
    FIPERequest() = default;
    virtual ~FIPERequest() = default;

    FIPERequest(const FIPERequest&) = delete;
    FIPERequest& operator=(const FIPERequest&) = delete;

    virtual int32_t Type() const = 0;

    FAsync m_Async;
    // How far a multi-step stage has come, so that a stage interrupted and
    // submitted again goes on where it stopped: word 0 the tag, word 1 the
    // step (stage 2), word 2 the next row (stage 1) or a position within a
    // step (stage 2), the rest for the stage's own use. The stage drivers copy
    // the words from the stage's cache object and back; other kinds ignore
    // them.
    uint32_t m_StageResume[kStageResumeWords] = {};
};
