/*
 * Draws the current picture of a view with OpenGL. A new picture is only stored by the base class
 * and asks for a repaint; paintGL then uploads its planes, sets zoom and pan as a matrix and draws
 * one textured quad. Shaders, vertex buffer and textures are made in initializeGL and live as long
 * as the context, so releaseGL frees them both on the context's signal and from the destructor. GL
 * work needs that context current, which Qt sees to in initializeGL and paintGL.
 */
#include "Player/PlayGL.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QtDebug>

#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_RG
#define GL_RG 0x8227
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif

namespace {
// Positions of the fan, then the texture coordinates: texture row 0 is the top of the picture.
const GLfloat kVertices[16] = {-1, -1, -1, 1, 1, 1, 1, -1, 0, 1, 0, 0, 1, 0, 1, 1};
}  // namespace

PlayGL::PlayGL(const QString &deviceId, int cameraId, QWidget *parent)
    : PlayView(deviceId, cameraId, parent), m_vertexBuffer(QOpenGLBuffer::VertexBuffer) {}

PlayGL::~PlayGL() {
    // The context goes with the base class; what lives in it goes first, and its signal must not reach a view that
    // is half destroyed.
    QObject::disconnect(m_contextGone);
    releaseGL();
}

void PlayGL::releaseGL() {
    // The program pointer tells whether GL objects exist, so a second call, or one before
    // initializeGL ran, does nothing.
    if (m_program == nullptr) return;
    const bool current = context() != nullptr;
    if (current) makeCurrent();
    for (QOpenGLTexture **t : {&m_textureY, &m_textureU, &m_textureV, &m_textureUV}) {
        delete *t;
        *t = nullptr;
    }
    for (QSize &size : m_textureSizes) size = QSize();
    m_vertexBuffer.destroy();
    delete m_program;
    m_program = nullptr;
    if (current) doneCurrent();
}

void PlayGL::initializeGL() {
    initializeOpenGLFunctions();
    m_contextGone =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlayGL::releaseGL, Qt::DirectConnection);
    glEnable(GL_DEPTH_TEST);
    m_vertexBuffer.create();
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(kVertices, sizeof(kVertices));
    m_program = new QOpenGLShaderProgram(this);
    if (!m_program->addShaderFromSourceFile(QOpenGLShader::Vertex, ":/shaders/vertex.vsh") ||
        !m_program->addShaderFromSourceFile(QOpenGLShader::Fragment, ":/shaders/fragment.fsh")) {
        qWarning() << "video shaders do not compile:" << m_program->log();
    }
    // Attribute locations take effect when the program is linked, so they are bound before that.
    m_program->bindAttributeLocation("aPos", 0);
    m_program->bindAttributeLocation("textureIn", 1);
    if (!m_program->link()) qWarning() << "video shaders do not link:" << m_program->log();
    m_program->bind();
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
    // The texture coordinates follow 4 positions of 2 floats, so they begin 8 floats, or 32 bytes,
    // into the buffer.
    m_program->setAttributeBuffer(1, GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));
    m_transformLocation = m_program->uniformLocation("transform");
    m_formatLocation = m_program->uniformLocation("format");
    m_samplerY = m_program->uniformLocation("tex_y");
    m_samplerU = m_program->uniformLocation("tex_u");
    m_samplerV = m_program->uniformLocation("tex_v");
    m_samplerUV = m_program->uniformLocation("tex_uv");
    GLuint *ids[4] = {&m_idY, &m_idU, &m_idV, &m_idUV};
    QOpenGLTexture **textures[4] = {&m_textureY, &m_textureU, &m_textureV, &m_textureUV};
    for (int i = 0; i < 4; ++i) {
        *textures[i] = new QOpenGLTexture(QOpenGLTexture::Target2D);
        (*textures[i])->create();
        *ids[i] = (*textures[i])->textureId();
        glBindTexture(GL_TEXTURE_2D, *ids[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // New textures have no storage; an empty size matches no picture and so makes the first upload
    // allocate.
    for (QSize &size : m_textureSizes) size = QSize();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void PlayGL::uploadPlanes(int format, int width, int height, const unsigned char *y, const unsigned char *u,
                          const unsigned char *v) {
    // Planes are packed at width bytes a row, whatever their width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Colour planes have half the width and height: a 1920x1080 picture gives 960x540, and for
    // NV12 each texel holds two bytes, so a row is again 1920 bytes.
    const int cw = width >> 1;
    const int ch = height >> 1;
    // A texture keeps its storage while the picture keeps its size; only a new size allocates again.
    auto upload = [this](int slot, GLenum unit, GLuint id, GLint internal, GLenum layout, int w, int h,
                         const void *data) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, id);
        if (m_textureSizes[slot] == QSize(w, h)) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, layout, GL_UNSIGNED_BYTE, data);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, layout, GL_UNSIGNED_BYTE, data);
            m_textureSizes[slot] = QSize(w, h);
        }
    };
    upload(0, GL_TEXTURE0, m_idY, GL_R8, GL_RED, width, height, y);
    if (format == 0) {
        upload(1, GL_TEXTURE1, m_idU, GL_R8, GL_RED, cw, ch, u);
        upload(2, GL_TEXTURE2, m_idV, GL_R8, GL_RED, cw, ch, v);
    } else {
        upload(3, GL_TEXTURE3, m_idUV, GL_RG8, GL_RG, cw, ch, u);
    }
}

void PlayGL::onRefreshYuv(std::shared_ptr<WVideoFrame> videoFrame, long timeStamp) {
    // Only the newest picture is kept, so if several arrive before a paint the earlier ones are
    // never drawn.
    PlayView::onRefreshYuv(std::move(videoFrame), timeStamp);
    update();
}

void PlayGL::paintGL() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_frame || m_program == nullptr || m_displaySize.isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    // The geometry is in widget units and the viewport in device pixels: at a ratio of 1.5, a
    // width of 640 becomes 960.
    glViewport(static_cast<int>(m_displayX * dpr), static_cast<int>(m_displayY * dpr),
               static_cast<int>(m_displaySize.width() * dpr), static_cast<int>(m_displaySize.height() * dpr));
    m_program->bind();
    m_vertexBuffer.bind();
    // The lock is held through the upload, as GL reads the planes before the texture calls return;
    // the drawing needs only the textures.
    m_frame->lock();
    const int w = m_frame->getWidth();
    const int h = m_frame->getHeight();
    const auto *y = reinterpret_cast<const unsigned char *>(m_frame->getYData());
    if (y != nullptr && w > 0 && h > 0) {
        if (m_format == 0) {
            uploadPlanes(0, w, h, y, reinterpret_cast<const unsigned char *>(m_frame->getUData()),
                         reinterpret_cast<const unsigned char *>(m_frame->getVData()));
        } else {
            uploadPlanes(m_format, w, h, y, reinterpret_cast<const unsigned char *>(m_frame->getUVData()), nullptr);
        }
    }
    m_frame->unlock();
    // Sampler values are texture units and must match the units chosen in uploadPlanes.
    m_program->setUniformValue(m_samplerY, 0);
    if (m_format == 0) {
        m_program->setUniformValue(m_samplerU, 1);
        m_program->setUniformValue(m_samplerV, 2);
    } else {
        m_program->setUniformValue(m_samplerUV, 3);
    }
    m_program->setUniformValue(m_formatLocation, m_format);
    const float s = static_cast<float>(m_zoomScale);
    m_transform.setToIdentity();
    m_transform.scale(s);
    // The matrix applies the shift before the scale, so the pan is divided by the zoom to stay in
    // widget pixels: pan 50 at zoom 2 in a width of 200 gives 0.25, scaled to 0.5, a quarter of
    // the range of 2 and so 50 pixels. Y is negated because widgets count downwards and GL
    // upwards.
    m_transform.translate(2.0f * m_pan.x() / s / m_displaySize.width(), -2.0f * m_pan.y() / s / m_displaySize.height());
    m_program->setUniformValue(m_transformLocation, m_transform);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glActiveTexture(GL_TEXTURE0);
}
