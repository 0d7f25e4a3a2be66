// The C interface of the two signing libraries, shared by the libraries and by the program that
// loads them with dlopen. Every text is a NUL-terminated UTF-16 string.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VX_SIGNING_EXPORT __attribute__((visibility("default")))

// libvxXades.so: enveloped XAdES-EPES signature of an XML invoice. 0 on success; on failure the
// error's numeric code (never 0), with its message kept for VxLastErrorText.
typedef int32_t (*VxSignXMLFn)(const char16_t* certFile, const char16_t* password, const char16_t* inFile,
                               const char16_t* outFile);

// libvxPDF.so: invisible detached signature of a PDF, in place, by incremental update.
// 1 when the file was signed, 0 when it was not.
typedef int32_t (*VxSignFileFn)(const char16_t* certFile, const char16_t* password, const char16_t* unused,
                                const char16_t* pdfFile, const char16_t* fieldName, const char16_t* reason,
                                const char16_t* location, const char16_t* author);

// A seekable byte stream the caller owns: the stream forms of the sign functions read and write
// through it and never free, rewind or truncate it. read and write answer the bytes moved (read: 0 at
// the end) or -1 on failure; seek (whence 0 = from the start, 1 = from the position, 2 = from the end)
// answers the new position or -1; size answers the byte count or -1.
typedef struct VxByteStream {
    void* context;
    int64_t (*read)(void* context, void* buffer, int64_t count);
    int64_t (*write)(void* context, const void* buffer, int64_t count);
    int64_t (*seek)(void* context, int64_t offset, int32_t whence);
    int64_t (*size)(void* context);
} VxByteStream;

// libvxXades.so, stream form of VxSignXML: the certificate is read from certStream's position to its
// end and the signed document is written into outStream from its position on.
typedef int32_t (*VxSignXMLStreamFn)(VxByteStream* certStream, const char16_t* password, const char16_t* inFile,
                                     VxByteStream* outStream);

// libvxPDF.so, stream form of VxSignFile: the certificate and the PDF come from streams. The PDF is
// read from its position to its end and the signed document written from offset 0; a signed
// document shorter than the stream is refused (the stream cannot be truncated).
typedef int32_t (*VxSignFileStreamFn)(VxByteStream* certStream, const char16_t* password, const char16_t* unused,
                                      VxByteStream* pdfStream, const char16_t* fieldName, const char16_t* reason,
                                      const char16_t* location, const char16_t* author);

// Both libraries: the UTF-16 message of the last failure of this library on the calling thread (empty
// after a success). Copies at most capacity-1 units and a NUL into buffer (when buffer is not null)
// and returns the full length.
typedef int32_t (*VxLastErrorTextFn)(char16_t* buffer, int32_t capacity);

// Both libraries: the code of the last failure of this library on the calling thread, 0 after a
// success (VxSignXML answers it as its result; VxSignFile, which answers only 1 or 0, keeps it here).
typedef int32_t (*VxLastErrorCodeFn)(void);

// The codes both libraries give for the same cause, with the same text. A failure of another cause
// answers the code of the layer that raised it (the XML or the PDF layer's own).
enum VxErrorCode {
    VX_ERROR_NONE = 0,
    VX_ERROR_FAILURE = 1,                  // no code of its own; the text says what failed
    VX_ERROR_WRONG_PASSWORD = 7955,        // the certificate file refuses the password
    VX_ERROR_KEY_MISMATCH = 20483,         // the private key belongs to another certificate
    VX_ERROR_NO_CERTIFICATE = 20488,       // a PKCS#12 file without a certificate
    VX_ERROR_NOT_A_CERTIFICATE = 20489,    // the file is no certificate file
    VX_ERROR_NO_PRIVATE_KEY = 725773,      // a certificate without its private key
    VX_ERROR_CANNOT_OPEN_FILE = 753665,    // a file missing, unreadable or locked by another program
    VX_ERROR_CANNOT_CREATE_FILE = 753666,  // the output cannot be written
    VX_ERROR_CERTIFICATE_DAMAGED = 753667  // a certificate file whose contents cannot be read
};

VX_SIGNING_EXPORT int32_t VxSignXML(const char16_t* certFile, const char16_t* password, const char16_t* inFile,
                                    const char16_t* outFile);
VX_SIGNING_EXPORT int32_t VxSignXMLStream(VxByteStream* certStream, const char16_t* password, const char16_t* inFile,
                                          VxByteStream* outStream);
VX_SIGNING_EXPORT int32_t VxSignFile(const char16_t* certFile, const char16_t* password, const char16_t* unused,
                                     const char16_t* pdfFile, const char16_t* fieldName, const char16_t* reason,
                                     const char16_t* location, const char16_t* author);
VX_SIGNING_EXPORT int32_t VxSignFileStream(VxByteStream* certStream, const char16_t* password, const char16_t* unused,
                                           VxByteStream* pdfStream, const char16_t* fieldName, const char16_t* reason,
                                           const char16_t* location, const char16_t* author);
VX_SIGNING_EXPORT int32_t VxLastErrorText(char16_t* buffer, int32_t capacity);
VX_SIGNING_EXPORT int32_t VxLastErrorCode(void);

#ifdef __cplusplus
}
#endif
