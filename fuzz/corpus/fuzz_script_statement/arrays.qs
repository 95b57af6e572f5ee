int a[3][4]
a[2][3] = 11
a[3][0] = 1
a[1] = 2
int a[3][4]
int a[3]
string a
string s[2]
s[1] = "x" + s[0] + "y"
float f[2]
f[1] = 2.5 * 2
