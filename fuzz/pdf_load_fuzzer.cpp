// libFuzzer entry point for the loader: any input ends in a loaded file or a library exception, never
// in a crash, a hang or a sanitizer report. Beyond the load it resolves every object of the table,
// decodes every stream and writes an incremental update or a full rewrite, so that the object parser,
// the object streams, the filters and the writer see the damaged input too.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "signing/pdf/pdf_file.h"

namespace {

void Exercise(vr::TVrPDFFile& f, bool rewrite) {
    f.Load();
    // A load may rebuild the table, which replaces the entry list: walk a copy of the numbers.
    std::vector<std::pair<int32_t, int32_t>> numbers;
    for (vr::TVrPDFXrefEntry* e : f.Xrefs()->Entries())
        numbers.emplace_back(e->ObjN, e->GenN);
    for (auto [objN, genN] : numbers) {
        vr::TVrPDFRef* r = f.FindObj(objN, genN);
        if (!r) continue;
        try {
            vr::TVrPDFIndirect* ind = r->loadObj();
            if (auto* st = ind ? vr::As<vr::TVrPDFStream>(ind->Obj()) : nullptr) st->GetDecompressedStream();
        } catch (const std::exception&) {
            // One broken object does not end the walk.
        }
    }
    if (auto* root = vr::As<vr::TVrPDFRef>(f.Trailer() ? f.Trailer()->GetItemByName("Root") : nullptr)) {
        if (vr::TVrPDFIndirect* ind = root->loadObj()) ind->XrefAdd();
    }
    if (rewrite) f.AssembleType = vr::TPDFAssembleType::atReassemble;
    f.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vr::TMemoryStream stream(vr::ByteArray(data, data + size));
    vr::TVrPDFFile file(&stream);
    try {
        // Odd sizes take the full rewrite, even ones the incremental update.
        Exercise(file, (size & 1) != 0);
    } catch (const std::exception&) {
        // Refusing a damaged file is a valid outcome.
    }
    return 0;
}
