#pragma once
// CBaseDibDocumentPersister: the persister of packaged documents whose XML carries images. Each
// image is stored once per package as a part of the "ref" folder and referred to by its number.

#include "DocumentPersister.h"
#include "XMLInput.h"
#include "XMLOutput.h"

#include <vector>

class CBaseDibDocumentPersister : public kestor::DocumentPersister,
                                  public kestor::IXMLOutputBinaryWriter,
                                  public kestor::IXMLInputBinaryReader {
 public:
  explicit CBaseDibDocumentPersister(kestor::DocumentPartInfo mainPart);
  // Lets go of the images read from packages.
  ~CBaseDibDocumentPersister() override;

  // Stores a new image as a part; an image stored before answers its number and file name.
  bool WriteBinary(const ustring& hint, CDib* image, int* id, ustring* path) override;
  // The image read under that number before, else the part file read. Only a plain file name
  // (no separator, no "..") of a file that, links resolved, lies in the "ref" folder is read;
  // any other path reads as a missing picture. The persister holds one reference on each image
  // it read.
  CDib* ReadBinary(int id, const ustring& path) override;

 protected:
  // Install the persister as the binary writer and reader around the content.
  void WriteContent(kestor::IXMLOutput& output) override;
  bool ReadContent(kestor::IXMLInput& input) override;
  virtual void WriteDibContent(kestor::IXMLOutput& output) = 0;
  virtual bool ReadDibContent(kestor::IXMLInput& input) = 0;
  // An equal image the owner already holds, used in place of a part just read; null by default.
  virtual CDib* FindEqualImage(CDib& image);

 private:
  std::vector<CDib*> m_readImages;
};
