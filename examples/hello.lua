%PDF-1.4
%·¾­ª
1 0 obj
<<
/Type /Catalog
/Pages 2 0 R
/Outlines 9 0 R
>>
endobj
2 0 obj
<<
/Type /Pages
/Kids [ 4 0 R ]
/Count 1
>>
endobj
3 0 obj
<<
/Producer (Haru Free PDF Library 2.3.0)
>>
endobj
4 0 obj
<<
/Type /Page
/MediaBox [ 0 0 595 841 ]
/Contents 5 0 R
/Resources <<
/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]
>>
/Parent 2 0 R
>>
endobj
5 0 obj
<<
/Length 6 0 R
>>
stream

endstream
endobj
6 0 obj
0
endobj
7 0 obj
<<
/Type /Font
/BaseFont /Courier-Bold
/Subtype /Type1
/Encoding /StandardEncoding
>>
endobj
8 0 obj
<<
/Type /ExtGState
>>
endobj
9 0 obj
<<
/Type /Outlines
/First 10 0 R
/Last 10 0 R
/Count 1
>>
endobj
10 0 obj
<<
/Title (o)
/Type /Outlines
/Parent 9 0 R
>>
endobj
xref
0 11
0000000000 65535 f
0000000015 00000 n
0000000080 00000 n
0000000139 00000 n
0000000200 00000 n
0000000354 00000 n
0000000408 00000 n
0000000425 00000 n
0000000526 00000 n
0000000564 00000 n
0000000637 00000 n
trailer
<<
/Root 1 0 R
/Info 3 0 R
/Size 11
>>
startxref
700
%%EOF
