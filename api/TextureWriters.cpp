// Texture writers: the registry of the textures an exporter meets, their ids, names, texture
// coordinates and files.
#include "ApiFrame.h"
#include "Dib.h"
#include "Face.h"
#include "ImageRep.h"
#include "ImageRepRefs.h"
#include "InterfaceStrings.h"
#include "TextureRefs.h"
#include "ValueConversion.h"
#include "plandrix/PDTextureWriter.h"

#include <memory>

namespace plandrix::pdapi::texture_writers_detail {

// CheckSubject comes first because the reference is only an address, which the cast and
// dereference take as it is. Callers start their Run lambda with this, so a bad writer is reported
// ahead of bad arguments.
TextureWriter& CheckedWriter(PDTextureWriterRef writer) {
  CheckSubject(writer);
  return *TextureWriterOf(writer);
}

const CFace* FaceOf(PDFaceRef face) { return static_cast<const CFace*>(EntityOf(face)); }

// The id, or 0 with 6.
PDResult WriteId(int32_t found, int32_t* id) {
  *id = found;
  // The number is stored before it is judged: 3 gives *id 3 and no error, 0 gives *id 0 together
  // with PD_ERROR_GENERIC.
  return found > 0 ? PD_ERROR_NONE : PD_ERROR_GENERIC;
}

PDResult WriteEntityId(PDTextureWriterRef writer, PDEntityRef entity, int32_t* id, bool load) {
  return Run([&] {
    TextureWriter& w = CheckedWriter(writer);
    CheckSubject(entity);
    CheckOutput(id);
    const CEntity* e = EntityOf(entity);
    return WriteId(load ? w.LoadEntity(e) : w.GetTextureIdForEntity(e), id);
  });
}

// One helper is set up for the face and asked for each point in turn, so points and uvs must both
// hold count entries. With count 0 nothing is written.
PDResult FaceUVCoords(PDTextureWriterRef writer, PDFaceRef face, size_t count, const PDPoint3D points[],
                      PDPoint2D uvs[], bool front) {
  return Run([&] {
    const TextureWriter& w = CheckedWriter(writer);
    CheckSubject(face);
    CheckInput(points);
    CheckOutput(uvs);
    UVHelper helper;
    // front and !front ask for one side only, which is why GetUVQ below must be given the same
    // flag.
    helper.Setup(FaceOf(face), front, !front, &w, 0);
    for (size_t i = 0; i < count; ++i) {
      const kestor::geometry::CPoint3d uvq = helper.GetUVQ(ToCore(points[i]), front);
      uvs[i] = PDPoint2D{uvq.x, uvq.y};
    }
  });
}

}  // namespace plandrix::pdapi::texture_writers_detail

// The exported functions are global, so the using directives are opened inside each body that
// needs them and do not reach the code around it.
#define PD_TEXTURE_WRITERS_USE_FRAME \
  using namespace plandrix::pdapi;   \
  using namespace plandrix::pdapi::texture_writers_detail

extern "C" {

PDResult PDTextureWriterCreate(PDTextureWriterRef* writer) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    // Checked before the new: with a null output there would be nowhere to keep the address and
    // the writer would leak.
    CheckOutput(writer);
    *writer = TextureWriterRef(new TextureWriter);
  });
}

PDResult PDTextureWriterRelease(PDTextureWriterRef* writer) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    CheckRelease(writer);
    // Matches the new in PDTextureWriterCreate. Only the caller's own variable is nulled
    // afterwards; copies of the reference keep the address of a deleted writer.
    delete TextureWriterOf(*writer);
    writer->ptr = nullptr;
  });
}

PDResult PDTextureWriterLoadEntity(PDTextureWriterRef writer, PDEntityRef entity, int32_t* id) {
  return plandrix::pdapi::texture_writers_detail::WriteEntityId(writer, entity, id, true);
}

PDResult PDTextureWriterLoadFace(PDTextureWriterRef writer, PDFaceRef face, int32_t* front_id, int32_t* back_id) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    TextureWriter& w = CheckedWriter(writer);
    CheckSubject(face);
    const int32_t front = w.LoadFace(FaceOf(face), true);
    // An output is checked only when its side has a texture, so a caller may pass null for a side
    // without one. A null front_id with a front texture fails before the back is tried.
    if (front > 0) {
      CheckOutput(front_id);
      *front_id = front;
    }
    const int32_t back = w.LoadFace(FaceOf(face), false);
    if (back > 0) {
      CheckOutput(back_id);
      *back_id = back;
    }
    // One textured side is enough: front 2 and back 0 succeed with *back_id left untouched, so
    // callers need to set both ids to 0 beforehand to tell the sides apart.
    if (front == 0 && back == 0) Fail(PD_ERROR_GENERIC);
  });
}

PDResult PDTextureWriterGetTextureIdForEntity(PDTextureWriterRef writer, PDEntityRef entity, int32_t* id) {
  return plandrix::pdapi::texture_writers_detail::WriteEntityId(writer, entity, id, false);
}

PDResult PDTextureWriterGetTextureIdForFace(PDTextureWriterRef writer, PDFaceRef face, bool front, int32_t* id) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    const TextureWriter& w = CheckedWriter(writer);
    CheckSubject(face);
    CheckOutput(id);
    return WriteId(w.GetTextureIdForFace(FaceOf(face), front), id);
  });
}

PDResult PDTextureWriterGetNumTextures(PDTextureWriterRef writer, size_t* count) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    const TextureWriter& w = CheckedWriter(writer);
    CheckOutput(count);
    *count = static_cast<size_t>(w.GetNumTextures());
  });
}

PDResult PDTextureWriterIsTextureAffine(PDTextureWriterRef writer, int32_t id, bool* affine) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    const TextureWriter& w = CheckedWriter(writer);
    CheckOutput(affine);
    // Ids run from 1 to the count: with 3 textures, 0 and 4 both give PD_ERROR_NO_DATA and *affine
    // stays unwritten.
    if (id < 1 || id > w.GetNumTextures()) Fail(PD_ERROR_NO_DATA);
    *affine = w.IsTextureAffine(id);
  });
}

PDResult PDTextureWriterGetTextureFilePath(PDTextureWriterRef writer, int32_t id, PDStringRef* path) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    const TextureWriter& w = CheckedWriter(writer);
    CheckInterfaceOutput(path);
    kestor::utils::kestor_ustring name = w.GetTextureFilePath(id);
    if (name.empty()) Fail(PD_ERROR_NO_DATA);
    *ObjectOf<kestor::utils::kestor_ustring>(*path) = std::move(name);
  });
}

PDResult PDTextureWriterGetFrontFaceUVCoords(PDTextureWriterRef writer, PDFaceRef face, size_t count,
                                             const PDPoint3D points[], PDPoint2D uvs[]) {
  return plandrix::pdapi::texture_writers_detail::FaceUVCoords(writer, face, count, points, uvs, true);
}

PDResult PDTextureWriterGetBackFaceUVCoords(PDTextureWriterRef writer, PDFaceRef face, size_t count,
                                            const PDPoint3D points[], PDPoint2D uvs[]) {
  return plandrix::pdapi::texture_writers_detail::FaceUVCoords(writer, face, count, points, uvs, false);
}

PDResult PDTextureWriterGetImageRep(PDTextureWriterRef writer, int32_t id, PDImageRepRef* image) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    TextureWriter& w = CheckedWriter(writer);
    CheckInterfaceOutput(image);
    CTexture* texture = w.GetTexture(id);
    if (texture == nullptr || texture->GetDib() == nullptr) Fail(PD_ERROR_NO_DATA);
    CDib* picture = texture->GetDib();
    // Noted before GetImageRep, which may bring the picture's pixels into memory. They are freed
    // again below only if they were not there at the start, so the call leaves the memory use as
    // it found it.
    const bool held = picture->HasPixels();
    auto written = std::make_unique<kestor::imageutils::ImageRep>();
    const bool made = w.GetImageRep(id, *written) == kWriteToFileDone && written->IsValid();
    if (!held) picture->FreePixels();
    CDib* target = ImageRepOf(*image);
    // release() hands the finished rep to the target. Otherwise the stored picture is copied,
    // unless the caller's image is that very picture, and the unused rep dies with its unique_ptr.
    if (made) {
      target->AdoptImageRep(written.release());
    } else if (target != picture) {
      *target = *picture;
    }
  });
}

PDResult PDTextureWriterWriteTexture(PDTextureWriterRef writer, int32_t id, const char* path, bool reduce_size) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    TextureWriter& w = CheckedWriter(writer);
    CheckInput(path);
    const kestor::utils::kestor_ustring file = TextFromUtf8(path);
    // The file at the path is replaced once the new one is complete: nothing is deleted first.
    if (w.WriteTexture(id, file, true, reduce_size) == kWriteToFileDone) return;
    // Second try when the writer did not finish: the texture's stored picture is written directly,
    // without reduce_size. An id without texture or picture ends in the same
    // PD_ERROR_SERIALIZATION as a failed write.
    CTexture* texture = w.GetTexture(id);
    CDib* picture = texture != nullptr ? texture->GetDib() : nullptr;
    if (picture == nullptr || !picture->WriteToFile(file)) Fail(PD_ERROR_SERIALIZATION);
  });
}

PDResult PDTextureWriterWriteAllTextures(PDTextureWriterRef writer, const char* folder) {
  PD_TEXTURE_WRITERS_USE_FRAME;
  return Run([&] {
    TextureWriter& w = CheckedWriter(writer);
    CheckInput(folder);
    if (!w.WriteAllTextures(TextFromUtf8(folder), false, true)) Fail(PD_ERROR_SERIALIZATION);
  });
}

}  // extern "C"

#undef PD_TEXTURE_WRITERS_USE_FRAME
