/*
 * Defines the defaulted destructor of FImageLineWriter out of line.
 */
#include "FImageLineWriter.h"

FImageLineWriter::~FImageLineWriter() = default;
