// Files as copy endpoints: their descriptor and what its metadata says, so
// that copies between files, pipes and sockets can take the kernel's
// paths. Apart from fs.hpp, so that only copying code pulls in the
// kernel-copy header.
#pragma once

#include "zel/system/fs/fs.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"

namespace zel::fs {

inline sys::io::kernel_copy::linux_::CopyParams File::properties() const {
    namespace kc = sys::io::kernel_copy::linux_;
    IoResult<sys::fs::unix_::FileAttr> a = inner_.file_attr();
    if (a.is_err()) return kc::CopyParams{kc::DescriptorMeta{kc::DescriptorMeta::Kind::NoneObtained, {}}, as_raw_fd()};
    return kc::CopyParams{kc::DescriptorMeta{kc::DescriptorMeta::Kind::Metadata, a.value()}, as_raw_fd()};
}

}  // namespace zel::fs
