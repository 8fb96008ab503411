/* A program built against the installed library only: a model with one face, saved and loaded. */
#include <plandrix/PlandrixAPI.h>

#include <stdio.h>
#include <stdlib.h>

/* Builds a unit square in one model, writes it to the path from the command line, reads it into a
   second model and counts its faces there. CHECK leaves main at the first failing call, so the
   exit status tells the outcome; its do/while makes it one statement. */
#define CHECK(call)                                                        \
  do {                                                                     \
    PDResult result_ = (call);                                             \
    if (result_ != PD_ERROR_NONE) {                                        \
      fprintf(stderr, "%s failed with %d\n", #call, (int)result_);         \
      return EXIT_FAILURE;                                                 \
    }                                                                      \
  } while (0)

int main(int argc, char** argv) {
  PDModelRef model = {0};
  PDModelRef loaded = {0};
  PDEntitiesRef entities = {0};
  PDFaceRef face = {0};
  const PDPoint3D corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  size_t faces = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return EXIT_FAILURE;
  }
  PDInitialize();
  CHECK(PDModelCreate(&model));
  CHECK(PDModelGetEntities(model, &entities));
  /* The ring is given by four corners, without repeating the first. */
  CHECK(PDFaceCreateSimple(&face, corners, 4));
  CHECK(PDEntitiesAddFaces(entities, 1, &face));
  CHECK(PDModelSaveToFile(model, argv[1]));
  CHECK(PDModelRelease(&model));

  CHECK(PDModelCreateFromFile(&loaded, argv[1]));
  /* The old reference came from the model released above, so it is fetched anew. */
  CHECK(PDModelGetEntities(loaded, &entities));
  CHECK(PDEntitiesGetNumFaces(entities, &faces));
  CHECK(PDModelRelease(&loaded));
  PDTerminate();
  /* The count is a plain number and outlives the library's shutdown. */
  if (faces != 1) {
    fprintf(stderr, "the loaded model holds %lu faces\n", (unsigned long)faces);
    return EXIT_FAILURE;
  }
  printf("one face saved and loaded\n");
  return EXIT_SUCCESS;
}
