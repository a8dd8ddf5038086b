/*
 * Draws frames as instanced textured quads with OpenGL 3.3. ContexteGpu holds the linked program
 * and its uniform locations, and can be shared by several Rendu, each owning its vertex buffer and
 * two atlas textures. For a frame, dessiner builds the quads, brings the textures up to date,
 * uploads the instances and draws them; trame then presents the result. generation_ goes up
 * whenever the size or the atlases change and is handed to the quad building. Construction,
 * drawing, reading back and destruction all need the OpenGL context to be current.
 */
#include "orvel_rendu/gpu.hpp"

#include <epoxy/gl.h>

#include <bit>
#include <cstddef>

namespace orvel_rendu::gpu {

namespace {

// Corner c = (v & 1, v >> 1) of each instance's quad; bitmaps are sampled one texel per pixel.
constexpr const char* source_sommets = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 taille;
layout(location = 2) in vec2 atlas;
layout(location = 3) in vec4 couleur;
layout(location = 4) in uint mode;
uniform vec2 ecran;
out vec2 uv;
out vec4 teinte;
flat out uint genre;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = pos + c * taille;
    gl_Position = vec4(p.x / ecran.x * 2.0 - 1.0, 1.0 - p.y / ecran.y * 2.0, 0.0, 1.0);
    uv = atlas + c * taille;
    teinte = couleur;
    genre = mode;
}
)";

// Every output is premultiplied, matching the blend state.
constexpr const char* source_fragments = R"(#version 330 core
in vec2 uv;
in vec4 teinte;
flat in uint genre;
uniform sampler2D masques;
uniform sampler2D couleurs;
out vec4 sortie;
void main() {
    float a = teinte.a;
    if (genre == 0u) {
        sortie = vec4(teinte.rgb * a, a);
    } else if (genre == 1u) {
        float m = texelFetch(masques, ivec2(floor(uv)), 0).r * a;
        sortie = vec4(teinte.rgb * m, m);
    } else {
        sortie = texelFetch(couleurs, ivec2(floor(uv)), 0) * a;
    }
}
)";

// On success the caller owns the shader and must delete it. On failure it is deleted here, after
// its log is copied out, cut to 1023 characters if longer.
socle::Resultat<GLuint, std::string> compiler(GLenum genre, const char* source) {
    const GLuint s = glCreateShader(genre);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char journal[1024] = {};
        glGetShaderInfoLog(s, sizeof journal, nullptr, journal);
        glDeleteShader(s);
        return socle::echec(std::string("shader refusé : ") + journal);
    }
    return s;
}

}  // namespace

socle::Resultat<std::shared_ptr<ContexteGpu>, std::string> ContexteGpu::preparer() {
    // epoxy reports the version as ten times the major plus the minor, so 33 is OpenGL 3.3, which
    // the "#version 330" shaders need. It asks the current context.
    if (epoxy_gl_version() < 33)
        return socle::echec(std::string("adaptateur GPU introuvable : OpenGL 3.3 absent"));
    const GLuint vs = ESSAYER(compiler(GL_VERTEX_SHADER, source_sommets));
    // Not wrapped in ESSAYER like the vertex shader: an early return here must first delete vs.
    auto fs = compiler(GL_FRAGMENT_SHADER, source_fragments);
    if (!fs) {
        glDeleteShader(vs);
        return socle::echec(fs.error());
    }
    std::shared_ptr<ContexteGpu> c(new ContexteGpu());
    c->programme = glCreateProgram();
    glAttachShader(c->programme, vs);
    glAttachShader(c->programme, *fs);
    glLinkProgram(c->programme);
    // Deleting an attached shader only flags it; OpenGL keeps it until the program lets go of it.
    // The program is thus the one object left to manage.
    glDeleteShader(vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(c->programme, GL_LINK_STATUS, &ok);
    if (!ok) return socle::echec(std::string("périphérique GPU refusé : programme non lié"));
    c->loc_ecran = glGetUniformLocation(c->programme, "ecran");
    c->loc_masques = glGetUniformLocation(c->programme, "masques");
    c->loc_couleur = glGetUniformLocation(c->programme, "couleurs");
    return c;
}

}  // namespace orvel_rendu::gpu

namespace orvel_rendu {

// Glyphs are made at taille_points * echelle: 12 points at scale 2 give 24. The sizes are raised
// to at least 1 because the vertex shader divides by them.
Rendu::Rendu(std::shared_ptr<gpu::ContexteGpu> contexte, std::uint32_t largeur,
             std::uint32_t hauteur, polices::DonneesPolice police, double echelle,
             float taille_points)
    : contexte_(std::move(contexte)),
      glyphes_(polices::Polices(std::move(police), static_cast<float>(taille_points * echelle))),
      largeur_(std::max(largeur, 1u)),
      hauteur_(std::max(hauteur, 1u)),
      echelle_(echelle),
      taille_(taille_points) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(taille_tampon_), nullptr,
                 GL_DYNAMIC_DRAW);
    // The vertex array records which buffer each attribute reads, not its storage. dessiner can
    // therefore reallocate vbo_ later without declaring the attributes again, as long as the
    // buffer name stays the same.
    const auto stride = static_cast<GLsizei>(sizeof(Quad));
    auto attribut = [&](GLuint i, GLint n, std::size_t decalage) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, n, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(decalage));
        // Divisor 1 advances the attribute once per instance, so the four corners of a quad share
        // one Quad record.
        glVertexAttribDivisor(i, 1);
    };
    attribut(0, 2, offsetof(Quad, pos));
    attribut(1, 2, offsetof(Quad, taille));
    attribut(2, 2, offsetof(Quad, atlas));
    glEnableVertexAttribArray(3);
    // GL_TRUE maps each colour byte from 0..255 to 0..1, so the shader sees a vec4 of fractions.
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(Quad, couleur)));
    glVertexAttribDivisor(3, 1);
    glEnableVertexAttribArray(4);
    // The integer variant is required because the shader declares mode as uint; the plain call
    // would convert it to float.
    glVertexAttribIPointer(4, 1, GL_UNSIGNED_INT, stride,
                           reinterpret_cast<const void*>(offsetof(Quad, mode)));
    glVertexAttribDivisor(4, 1);
    glBindVertexArray(0);
    creer_textures();
}

Rendu::~Rendu() {
    glDeleteTextures(1, &tex_masques_);
    glDeleteTextures(1, &tex_couleur_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
}

// Rebuilds both textures from the full atlas pixels. Needed when an atlas may have changed side,
// since glTexSubImage2D cannot resize a texture.
void Rendu::creer_textures() {
    if (tex_masques_) glDeleteTextures(1, &tex_masques_);
    if (tex_couleur_) glDeleteTextures(1, &tex_couleur_);
    auto creer = [](GLuint& t, const atlas::Atlas& a) {
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // One-byte mask rows need not be a multiple of 4 bytes long, which the default alignment
        // would assume.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const auto c = static_cast<GLsizei>(a.cote);
        if (a.octets_par_pixel == 1)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, c, c, 0, GL_RED, GL_UNSIGNED_BYTE,
                         a.pixels.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c, c, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         a.pixels.data());
    };
    creer(tex_masques_, glyphes_.atlas_masques);
    creer(tex_couleur_, glyphes_.atlas_couleur);
    // The whole atlases have just been sent, so the pending rectangles are already covered.
    glyphes_.atlas_masques.a_televerser.clear();
    glyphes_.atlas_couleur.a_televerser.clear();
}

void Rendu::televerser() {
    auto envoyer = [](GLuint t, atlas::Atlas& a) {
        if (a.a_televerser.empty()) return;
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Rows of a rectangle lie a full atlas side apart in memory, not one rectangle width.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(a.cote));
        const GLenum format = a.octets_par_pixel == 1 ? GL_RED : GL_RGBA;
        for (const auto& r : a.a_televerser) {
            // Byte offset of the rectangle's top-left pixel. With a side of 1024, RGBA and a
            // rectangle at (10, 2): (2 * 1024 + 10) * 4 = 8232.
            const std::size_t debut =
                (static_cast<std::size_t>(r.y) * a.cote + r.x) * a.octets_par_pixel;
            glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(r.x), static_cast<GLint>(r.y),
                            static_cast<GLsizei>(r.largeur), static_cast<GLsizei>(r.hauteur),
                            format, GL_UNSIGNED_BYTE, a.pixels.data() + debut);
        }
        // This is context state: left set, it would make a later upload of another width read its
        // rows at the wrong stride.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        a.a_televerser.clear();
    };
    envoyer(tex_masques_, glyphes_.atlas_masques);
    envoyer(tex_couleur_, glyphes_.atlas_couleur);
}

DrapeauxTrame Rendu::dessiner(std::vector<EntreePlan>& plans,
                              const std::vector<RectangleTrame>& rectangles) {
    DrapeauxTrame d;
    // Comes before televerser so that glyphs added to the atlases while building reach the
    // textures before the draw.
    const auto bilan = construire_quads(quads_, plans, rectangles, glyphes_, generation_, echelle_);
    d.contenu_shell = bilan.contenu_shell;
    fond_ = bilan.fond_defaut;
    // The quads of this frame were built before the atlases changed, so their positions may be
    // stale. redemander tells the caller that another frame is needed.
    if (glyphes_.agrandir_si_plein()) {
        creer_textures();
        ++generation_;
        d.redemander = true;
    }
    televerser();
    const std::size_t octets = quads_.size() * sizeof(Quad);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The buffer only grows, to a power of two of at least 1024 bytes: 5000 bytes give 8192, so
    // small increases do not reallocate each time.
    if (octets > taille_tampon_) {
        taille_tampon_ = std::max<std::size_t>(std::bit_ceil(octets), 1024);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(taille_tampon_), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    if (octets) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(octets), quads_.data());
    glViewport(0, 0, static_cast<GLsizei>(largeur_), static_cast<GLsizei>(hauteur_));
    glClearColor(fond_.r / 255.0f, fond_.g / 255.0f, fond_.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without quads, the clear to the default background is the whole frame.
    if (!quads_.empty()) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(contexte_->programme);
        // Set on each draw because the program may be shared with a Rendu of another size. The
        // shader maps x from 0..largeur to -1..1 and flips y, so pixel row 0 is at the top.
        glUniform2f(contexte_->loc_ecran, static_cast<float>(largeur_),
                    static_cast<float>(hauteur_));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex_masques_);
        glUniform1i(contexte_->loc_masques, 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex_couleur_);
        glUniform1i(contexte_->loc_couleur, 1);
        // Vertices 0 to 3 become corners (0,0), (1,0), (0,1) and (1,1) through gl_VertexID, which
        // makes a strip of two triangles without any per-vertex data.
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(quads_.size()));
    }
    glBindVertexArray(0);
    return d;
}

// Callers that want lire_image should use dessiner and read before presenting: the back buffer is
// undefined after a swap.
DrapeauxTrame Rendu::trame(std::vector<EntreePlan>& plans,
                           const std::vector<RectangleTrame>& rectangles,
                           const std::function<void()>& presenter) {
    auto d = dessiner(plans, rectangles);
    presenter();
    d.presentee = true;
    return d;
}

std::vector<std::uint8_t> Rendu::lire_image() const {
    const std::uint32_t pas = 4 * largeur_;
    std::vector<std::uint8_t> brut(static_cast<std::size_t>(pas) * hauteur_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(largeur_), static_cast<GLsizei>(hauteur_), GL_RGBA,
                 GL_UNSIGNED_BYTE, brut.data());
    // Bottom row first in GL; rows are turned over and made opaque.
    std::vector<std::uint8_t> rgba(brut.size());
    for (std::uint32_t y = 0; y < hauteur_; ++y)
        std::copy_n(brut.data() + static_cast<std::size_t>(hauteur_ - 1 - y) * pas, pas,
                    rgba.data() + static_cast<std::size_t>(y) * pas);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// Makes no OpenGL call; the next dessiner takes the new size for its viewport and the ecran
// uniform.
void Rendu::redimensionner(std::uint32_t largeur, std::uint32_t hauteur) {
    largeur_ = std::max(largeur, 1u);
    hauteur_ = std::max(hauteur, 1u);
    ++generation_;
}

void Rendu::changer_taille(float taille_points, double echelle) {
    taille_ = taille_points;
    echelle_ = echelle;
    // Must precede creer_textures, which copies the atlases as this call leaves them.
    glyphes_.changer_taille(static_cast<float>(taille_points * echelle));
    creer_textures();
    ++generation_;
}

// The textures are not recreated here; glyphs added afterwards arrive through the pending
// rectangles in televerser.
void Rendu::vider_atlas() {
    glyphes_.vider_atlas();
    ++generation_;
}

}  // namespace orvel_rendu
