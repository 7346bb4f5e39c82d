// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/gl_look_output.h"

#include <cstdio>
#include <string>
#include <string_view>

// Only the types, constants and function types: the functions themselves
// come from the driver SDL loads, so the program links no GL library and
// loads none unless the look is asked for.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl3.h>

#include "platform/vga_look_frag.h"
#include "platform/vga_look_vert.h"

namespace retrace {

// Each entry pairs a GL function-pointer type with the entry point's name without its "gl" prefix.
// GlFunctions expands this list twice: once to declare one member per entry and once to look each
// one up. Adding an entry here therefore adds both the member and its loading.
#define RETRACE_GL_FUNCTIONS(X)                                                                                       \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                          \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                            \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                              \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                      \
    X(PFNGLCLEARPROC, Clear)                                                                                          \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                          \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                          \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                            \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                          \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                            \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                \
    X(PFNGLDISABLEPROC, Disable)                                                                                      \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                              \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                      \
    X(PFNGLGETERRORPROC, GetError)                                                                                    \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                                  \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                            \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                    \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                              \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                              \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                              \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                            \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                                \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                          \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                          \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                  \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                                  \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                \
    X(PFNGLVIEWPORTPROC, Viewport)

// Every member starts null and is filled only by load().
struct GlFunctions {
#define RETRACE_GL_MEMBER(type, name) type name = nullptr;
    RETRACE_GL_FUNCTIONS(RETRACE_GL_MEMBER)
#undef RETRACE_GL_MEMBER

    bool load()
    {
        // Once `all` turns false, the && skips its test, but every assignment still runs, so every
        // entry point is still looked up. The result is true only when none came back null.
        bool all = true;
#define RETRACE_GL_LOAD(type, name)                                                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                                 \
    all = all && name != nullptr;
        RETRACE_GL_FUNCTIONS(RETRACE_GL_LOAD)
#undef RETRACE_GL_LOAD
        return all;
    }
};

namespace {

constexpr std::string_view EsVersionLine = "#version 300 es";
constexpr std::string_view CoreVersionLine = "#version 330 core";

// The shaders are written in GLSL ES 3.00; desktop GL 3.3 takes the same
// text under its own version line (it accepts the precision statements and
// ignores them).
std::string forApi(std::string_view source, GlLookOutput::Api api)
{
    std::string text(source);
    // The ES line is swapped only where it stands at the very start of the text. For Core33,
    // "#version 300 es\n..." becomes "#version 330 core\n...". For Es30, or for text that begins
    // otherwise, the source is returned unchanged.
    if (api == GlLookOutput::Api::Core33 && text.starts_with(EsVersionLine))
        text.replace(0, EsVersionLine.size(), CoreVersionLine);
    return text;
}

// Returns the shader's name, or 0 when it fails to compile. GL never gives 0 as a shader name, so
// callers can treat 0 as failure.
unsigned compile(const GlFunctions& gl, GLenum kind, const std::string& source)
{
    const GLuint shader = gl.CreateShader(kind);
    const char* text = source.c_str();
    // One string with a null length array: GL reads the text up to its terminating null, which
    // c_str() supplies.
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    // The log starts zeroed so it prints as terminated text even if the driver writes nothing.
    // Logs longer than 1024 bytes are cut short.
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "retrace: the look's %s shader does not compile here: %s\n",
                 kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    gl.DeleteShader(shader);
    return 0;
}

// Applies to whatever texture is bound to GL_TEXTURE_2D on the active unit, so it must be called
// after BindTexture.
void setNearest(const GlFunctions& gl)
{
    // Integer textures cannot be filtered; the palette is looked up by index.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clamping keeps lookups at the picture's edges from wrapping round to the opposite side.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

// The 1024 zero bytes give the palette texture black, transparent colours until render() fills
// them from a frame.
GlLookOutput::GlLookOutput(SDL_Window* window, SDL_GLContext context)
    : window_(window), context_(context), gl_(std::make_unique<GlFunctions>()), colours_(256 * 4, 0)
{
}

std::unique_ptr<GlLookOutput> GlLookOutput::open(SDL_Window* window, Api api)
{
    // Steps in order: create the context, hand it to an output that owns it, make it current, then
    // prepare. Each failure after construction returns null, and the unique_ptr's destructor then
    // deletes the context.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
        return nullptr;
    std::unique_ptr<GlLookOutput> output(new GlLookOutput(window, context));
    if (SDL_GL_MakeCurrent(window, context) != 0 || !output->prepare(api))
        return nullptr;
    // No waiting for the display's refresh: the frame clock alone paces the show.
    SDL_GL_SetSwapInterval(0);
    // An empty frame makes render() only clear to black, so this swap shows a black window.
    output->draw(IndexedFrame{}); // black until the first frame
    return output;
}

GlLookOutput::~GlLookOutput()
{
    // GL objects are deleted only while the context can be made current and DeleteProgram was
    // loaded. Names prepare never got to are still 0, and GL ignores 0 in these deletes.
    if (SDL_GL_MakeCurrent(window_, context_) == 0 && gl_->DeleteProgram != nullptr) {
        gl_->DeleteProgram(program_);
        gl_->DeleteVertexArrays(1, &vertexArray_);
        gl_->DeleteTextures(1, &indices_);
        gl_->DeleteTextures(1, &palette_);
    }
    // The context goes last, after the objects that live in it.
    SDL_GL_DeleteContext(context_);
}

bool GlLookOutput::prepare(Api api)
{
    const GlFunctions& gl = *gl_;
    if (!gl_->load())
        return false;
    // Both stages are compiled before either result is checked, so each one that fails prints its
    // own log.
    const unsigned vertex = compile(gl, GL_VERTEX_SHADER, forApi(VgaLookShader_vert, api));
    const unsigned fragment = compile(gl, GL_FRAGMENT_SHADER, forApi(VgaLookShader_frag, api));
    if (vertex == 0 || fragment == 0) {
        // A failed shader is 0, which DeleteShader ignores, so the stage that did compile is still
        // freed.
        gl.DeleteShader(vertex);
        gl.DeleteShader(fragment);
        return false;
    }
    program_ = gl.CreateProgram();
    gl.AttachShader(program_, vertex);
    gl.AttachShader(program_, fragment);
    gl.LinkProgram(program_);
    // Attached shaders are only flagged for deletion; the linked program keeps its code, and GL
    // frees the shaders along with the program.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        gl.GetProgramInfoLog(program_, sizeof log, nullptr, log);
        std::fprintf(stderr, "retrace: the look's shaders do not link here: %s\n", log);
        // program_ is kept on this path, and the destructor deletes it.
        return false;
    }
    // Uniform calls set values on the program in use, so UseProgram must come first.
    gl.UseProgram(program_);
    // A uniform the shader lacks or optimises away gives -1, and GL silently ignores Uniform calls
    // at -1.
    sourceSize_ = gl.GetUniformLocation(program_, "uSourceSize");
    outputSize_ = gl.GetUniformLocation(program_, "uOutputSize");
    origin_ = gl.GetUniformLocation(program_, "uOrigin");
    // The samplers are tied to texture units 0 and 1, matching the ActiveTexture choices below:
    // indices on unit 0, palette on unit 1.
    gl.Uniform1i(gl.GetUniformLocation(program_, "uIndices"), 0);
    gl.Uniform1i(gl.GetUniformLocation(program_, "uPalette"), 1);

    // Desktop GL's core profile draws nothing without a vertex array bound.
    gl.GenVertexArrays(1, &vertexArray_);
    // Stays bound for the context's life. No buffer is ever attached to it, because the draw feeds
    // no vertex attributes.
    gl.BindVertexArray(vertexArray_);
    gl.GenTextures(1, &indices_);
    gl.GenTextures(1, &palette_);
    gl.ActiveTexture(GL_TEXTURE0);
    // The index texture gets no storage here. indicesWidth_ is still 0, so the first real frame
    // allocates it in render().
    gl.BindTexture(GL_TEXTURE_2D, indices_);
    setNearest(gl);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, palette_);
    setNearest(gl);
    // Allocates the 256 x 1 palette now, so render() only has to overwrite it with TexSubImage2D.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours_.data());
    // The index rows are one byte per texel, so a width such as 321 would break GL's default
    // 4-byte row alignment. With 1, rows are read tightly packed, as IndexedFrame holds them.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // With dithering off, the RGBA8 output carries the shader's colours unaltered, which readBack
    // relies on.
    gl.Disable(GL_DITHER);
    // Any error raised during preparation makes open fail.
    return gl.GetError() == GL_NO_ERROR;
}

// Draws into the back buffer without showing it. Returns the picture area in GL's bottom-up
// coordinates, or an empty rectangle when the frame cannot be drawn.
PixelRect GlLookOutput::render(const IndexedFrame& image)
{
    const GlFunctions& gl = *gl_;
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    gl.Viewport(0, 0, width, height);
    gl.ClearColor(0, 0, 0, 1);
    // Clears the whole framebuffer to black, which becomes the border around the picture area.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // A frame with no area, or whose index count is not width × height, leaves only the black
    // clear. For example, 320 × 200 needs exactly 64000 indices.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return {};

    gl.ActiveTexture(GL_TEXTURE0);
    // Storage is reallocated only when the frame's size changes. Frames of the same size are
    // written into the existing storage.
    if (image.width != indicesWidth_ || image.height != indicesHeight_) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, image.width, image.height, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                      image.pixels.data());
        indicesWidth_ = image.width;
        indicesHeight_ = image.height;
    } else {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                         image.pixels.data());
    }
    // Each 0x00RRGGBB entry is split into bytes: 0x123456 becomes 0x12, 0x34, 0x56, 255. Slots
    // beyond the frame's palette keep the values they had before.
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        const std::uint32_t rgb = image.palette[i];
        colours_[i * 4 + 0] = std::uint8_t(rgb >> 16);
        colours_[i * 4 + 1] = std::uint8_t(rgb >> 8);
        colours_[i * 4 + 2] = std::uint8_t(rgb);
        colours_[i * 4 + 3] = 255;
    }
    gl.ActiveTexture(GL_TEXTURE1);
    // All 256 colours go up on every frame.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, colours_.data());

    // The picture area, counted from the framebuffer's bottom row as GL does.
    const PixelRect screen = layoutFrame(image.width, image.height, width, height).screen;
    // layoutFrame counts from the top, GL from the bottom. With a drawable 1000 high and screen.y
    // 100, h 600, the bottom edge is 1000 - 100 - 600 = 300.
    const int bottom = height - screen.y - screen.h;
    gl.Viewport(screen.x, bottom, screen.w, screen.h);
    gl.Uniform2i(sourceSize_, image.width, image.height);
    gl.Uniform2i(outputSize_, screen.w, screen.h);
    // The origin is given in the same bottom-up window coordinates as the viewport.
    gl.Uniform2i(origin_, screen.x, bottom);
    gl.DrawArrays(GL_TRIANGLES, 0, 3); // one triangle over the viewport
    // The area is returned bottom-up, the form ReadPixels takes.
    return PixelRect{screen.x, bottom, screen.w, screen.h};
}

void GlLookOutput::draw(const IndexedFrame& image)
{
    render(image);
    // The swap happens even when render() drew only the black clear.
    SDL_GL_SwapWindow(window_);
}

bool GlLookOutput::readBack(const IndexedFrame& image, std::vector<std::uint32_t>& pixels, PixelRect& area)
{
    // The frame is drawn into the back buffer and never swapped. For a double-buffered window GL
    // reads from the back buffer by default.
    const PixelRect drawn = render(image);
    if (drawn.w <= 0 || drawn.h <= 0)
        return false;
    std::vector<std::uint8_t> rgba(std::size_t(drawn.w) * std::size_t(drawn.h) * 4);
    gl_->ReadPixels(drawn.x, drawn.y, drawn.w, drawn.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (gl_->GetError() != GL_NO_ERROR)
        return false;
    pixels.resize(std::size_t(drawn.w) * std::size_t(drawn.h));
    for (int y = 0; y < drawn.h; ++y) {
        // GL returns rows bottom-up, so output row y is GL row h-1-y; with h = 600, row 0 comes
        // from row 599.
        const std::uint8_t* row = rgba.data() + std::size_t(drawn.h - 1 - y) * std::size_t(drawn.w) * 4;
        for (int x = 0; x < drawn.w; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            pixels[std::size_t(y) * std::size_t(drawn.w) + std::size_t(x)] =
                0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        }
    }
    int height = 0;
    SDL_GL_GetDrawableSize(window_, nullptr, &height);
    // Flips the area back to top-down: 1000 - 300 - 600 = 100, the screen.y that render() started
    // from.
    area = PixelRect{drawn.x, height - drawn.y - drawn.h, drawn.w, drawn.h};
    return true;
}

} // namespace retrace
