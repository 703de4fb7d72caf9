attribute vec3 aPos;
attribute vec2 textureIn;
varying vec2 textureOut;
uniform mat4 transform;

void main(void)
{
    gl_Position = transform * vec4(aPos, 1.0);
    textureOut = textureIn;
}
