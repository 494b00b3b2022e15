// The exception family of the core. Every error is an object of a class
// derived from FException, thrown by value and caught by reference. Each
// class has one fixed What() text; Why() is the thrower's message, copied
// literally at construction (format it first, e.g. with FString).
#pragma once

#include <string>

class FException
{
public:
    explicit FException(const char* message); // null gives an empty message
    virtual ~FException();
    virtual const char* What() const;         // "Brenik exception"
    virtual const char* Why() const;          // the message

protected:
    std::string m_strMessage;
};

// Declares an exception class with its base and fixed What() text. Derived
// classes add no data.
#define FEXCEPTION_CLASS(Name, Base, WhatText)                                \
    class Name : public Base                                                 \
    {                                                                        \
    public:                                                                  \
        explicit Name(const char* message) : Base(message) {}               \
        const char* What() const override { return WhatText; }             \
    }

FEXCEPTION_CLASS(FArrayException, FException, "FArrayException");

// Input/output.
FEXCEPTION_CLASS(FExceptionIO, FException, "General I/O exception");
FEXCEPTION_CLASS(FExceptionFileIO, FExceptionIO, "File I/O exception");
FEXCEPTION_CLASS(FExceptionFileRead, FExceptionFileIO, "File read failed");
FEXCEPTION_CLASS(FExceptionEOF, FExceptionFileRead, "End-of-file");
FEXCEPTION_CLASS(FExceptionFileWrite, FExceptionFileIO, "File write failed");
FEXCEPTION_CLASS(FExceptionFileOpen, FExceptionFileIO, "File open failed");
FEXCEPTION_CLASS(FExceptionFileNotFound, FExceptionFileOpen, "File or path not found");
FEXCEPTION_CLASS(FExceptionReadOnly, FExceptionFileOpen, "File or path is read-only");
FEXCEPTION_CLASS(FExceptionFileInUse, FExceptionReadOnly, "File read-only because it's in use");

// Pixmaps.
FEXCEPTION_CLASS(FExceptionPixmap, FException, "Pixmap exception");
FEXCEPTION_CLASS(FExceptionUnknownPixelType, FExceptionPixmap, "Unknown pixel type");

// Huffman codec.
FEXCEPTION_CLASS(FExceptionHuffman, FException, "Huffman coding exception");

// Property map.
FEXCEPTION_CLASS(FExceptionProperties, FException, "FHasProperties exception");
FEXCEPTION_CLASS(FExceptionEmptyKey, FExceptionProperties, "FHasProperties empty key exception");
FEXCEPTION_CLASS(FExceptionConversion, FExceptionProperties, "FHasProperties conversion exception");
FEXCEPTION_CLASS(FExceptionEndOfList, FExceptionProperties, "FHasProperties end of list exception");

// XML reader.
FEXCEPTION_CLASS(FExceptionXMLParser, FException, "XML Parser Error");

// File space and storage classes.
FEXCEPTION_CLASS(FExceptionStorageClassDoesNotExist, FException, "There is no storage class of that name");
FEXCEPTION_CLASS(FExceptionLaunchFailed, FException, "Application Launch Failed");
