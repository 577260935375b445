#pragma once
// The filter graph stand-in: the graph manager (filters added, removed and enumerated, pins
// connected and rendered, run, pause and stop, completion and abort), its decoder filter, which
// pulls a stream through the asynchronous reader interface and decodes it with the media
// framework's source reader over FFmpeg's libraries into PCM audio, and the null renderer, which
// takes samples and discards them. The graph and the null renderer are made by CoCreateInstance
// once their classes are registered.
#include "platform/com/dshow_api.h"

namespace platform {
namespace dshow {

// Makes the filter graph and the null renderer known to CoCreateInstance (again: idempotent).
void RegisterStandInClasses();
// For tests: while set, the filter graph cannot be created.
void RefuseFilterGraphs(bool refuse);
// For tests: while set, the filter graph's class is made by this factory in place of the graph
// (null: the graph again), so that a test can script what a graph answers.
void MakeFilterGraphsWith(platform::com::ClassFactory factory);
// Graphs alive now (tests check that none is left).
int LiveGraphCount();

}  // namespace dshow
}  // namespace platform
