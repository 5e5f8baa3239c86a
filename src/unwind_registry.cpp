// vek's static link: the unwinder finds the unwind tables through the program header
// (PT_GNU_EH_FRAME, kept by --eh-frame-hdr), as it does in a dynamic program. The start files of
// a static link also register the whole .eh_frame with the unwinder, and the first exception
// would then sort every frame description of the program (libstdc++ and the C library
// included: millions of instructions) before it could unwind. The link routes that registration
// and its undoing here, where they do nothing, so a failure costs a search of the sorted table
// the linker already wrote (bench/README.md, "Per-run cost").
extern "C" {

void __wrap___register_frame_info(const void*, void*) {}

void* __wrap___deregister_frame_info(const void*) { return nullptr; }
}
